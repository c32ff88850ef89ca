#!/usr/bin/env python3
"""An update that fails or is killed never leaves a mix of two releases: a damaged entry over a
running client, and a file the client holds without sharing (met halfway through the switch, which
is undone), leave the folder exactly as it was with the usual box; an installer killed during the
switch finishes it at its next start."""

import hashlib
import random
import shutil
import zipfile

import harness
from harness import packaged_client

ENTRY_TIME = (2026, 3, 5, 14, 7, 8)
# The whole package, as a host without ranges sends it: these cases are about the staging and the
# switch, which a differential update (its own flow) reaches with fewer entries.
WHOLE_PACKAGE = ("--fault", "package:no-ranges")
UNPACK_FAILED = "解压文件失败，请联系客服！"


def snapshot(folder):
    """Every file's content digest, permissions and write time, every folder, by relative path."""
    found = {}
    for path in sorted(folder.rglob("*")):
        status = path.lstat()
        if path.is_dir():
            found[str(path.relative_to(folder))] = "folder"
        else:
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            found[str(path.relative_to(folder))] = (digest, status.st_mode, status.st_mtime_ns)
    return found


# Windows only: a client holding its files without sharing is a Windows program's habit; on Linux
# the staging and the switch, killed at each step, are the worker's kill table.
class StagedUpdateUnderWine(harness.UnderWine):
    def setUp(self):
        super().setUp()
        self.install_path, self.install_dir = self.installation.chosen_install_folder()
        data = self.install_dir / "data"
        data.mkdir(parents=True)
        (data / "version.txt").write_text("1.0.0\n")
        (data / "held.dat").write_text("the client's data\n")
        (data / "user-settings.ini").write_text("[ui]\nzoom=125\n")
        (self.install_dir / "payload").mkdir()
        for number in range(0, 40, 2):
            (self.install_dir / "payload" / f"part{number:02d}.bin").write_bytes(b"old" * number)
        self.register_earlier_install(self.install_path)
        self.client_program = packaged_client(self.installation.sample_package())

    def start_client(self, held=None):
        self.client = self.installation.start_client(self.install_dir, held)

    def package(self, damaged=None):
        """The new release, written by Python's zipfile; damaged names an entry whose compressed
        bytes are spoiled."""
        path = self.installation.root / f"staged-{(damaged or 'intact').replace('/', '-')}.zip"
        self.entries = {"Ostrelle.exe": self.client_program,
                        "uninstall.exe": b"uninstaller 2.1.0",
                        "data/version.txt": b"2.1.0\n"}
        for number in range(40):
            self.entries[f"payload/part{number:02d}.bin"] = random.Random(number).randbytes(
                3000 + number)
        self.entries["data/held.dat"] = b"new data\n"
        self.entries["zz/last.txt"] = b"the last entry\n"
        with zipfile.ZipFile(path, "w") as archive:
            for name, content in self.entries.items():
                info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, content)
        if damaged:
            with zipfile.ZipFile(path) as archive:
                info = archive.getinfo(damaged)
            with open(path, "r+b") as package:
                package.seek(info.header_offset + 26)
                name_length, extra_length = (int.from_bytes(package.read(2), "little")
                                             for _ in range(2))
                package.seek(info.header_offset + 30 + name_length + extra_length + 4)
                package.write(b"\xff" * 16)
        return path

    def assert_error_box(self, message, detail):
        box, said = self.installation.wait_box("错误")
        text, _, rest = said["text"].replace("\r", "\n").partition("\n")
        self.assertEqual(text.strip(), message, f"the box said {said}")
        self.assertEqual(rest.strip(), detail, f"the box said {said}")
        return box

    def assert_as_before(self, before):
        after = snapshot(self.install_dir)
        changed = sorted(set(before.items()) ^ set(after.items()))
        self.assertEqual(after, before, f"the installed client changed: {changed}")

    def test_damaged_entry_over_a_running_client_changes_nothing(self):
        self.start_client()
        before = snapshot(self.install_dir)
        self.serve(self.package(damaged="payload/part20.bin"), *WHOLE_PACKAGE)
        installer = self.installation.start()
        box = self.assert_error_box(UNPACK_FAILED, "读取安装包中的payload/part20.bin失败")
        self.assert_as_before(before)
        self.assertIsNone(self.client.poll(), "the running client was stopped")
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(30), 0)
        self.assert_no_package_left()

    def test_file_held_without_sharing_undoes_the_switch(self):
        self.start_client(held="data/held.dat")
        before = snapshot(self.install_dir)
        self.serve(self.package(), *WHOLE_PACKAGE)
        installer = self.installation.start()
        box = self.assert_error_box("安装文件失败，请关闭客户端并确认是否拥有管理员权限！",
                                    "写入文件失败：data/held.dat")
        self.assert_as_before(before)
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(30), 0)
        self.assert_no_package_left()

    def test_killed_during_the_switch_the_next_start_finishes_it(self):
        installation = self.installation
        self.start_client()
        before = snapshot(self.install_dir)
        self.serve(self.package(), *WHOLE_PACKAGE)
        killed = installation.start(env={"KESTROVA_KILL_AT": "switch-step:30"})
        self.assertNotEqual(killed.exit_code(30), 0, "the installer was not killed")
        self.assertTrue((self.install_dir / ".kestrova-journal").exists(),
                        "the kill did not land in the switch")

        # The next start finishes the switch first; the damaged package served now then fails
        # before anything changes, so the folder shows what the recovery left.
        shutil.copy(self.package(damaged="payload/part20.bin"),
                    installation.packages / self.package_name)
        installer = installation.start()
        box = self.assert_error_box(UNPACK_FAILED, "读取安装包中的payload/part20.bin失败")
        after = snapshot(self.install_dir)
        self.assertFalse([name for name in after if ".kestrova" in name],
                         f"the update's own files were left: {sorted(after)}")
        for name, content in self.entries.items():
            self.assertEqual((self.install_dir / name).read_bytes(), content,
                             f"{name} is not the new release's")
        self.assertEqual(after["data/user-settings.ini"], before["data/user-settings.ini"],
                         "data/user-settings.ini, not in the package, changed")
        # The running client's file cannot be deleted: it is kept as Ostrelle.exe_old.
        self.assertEqual(after.get("Ostrelle.exe_old", ("none",))[0], before["Ostrelle.exe"][0],
                         "the running client was not kept as Ostrelle.exe_old")
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(30), 0)


if __name__ == "__main__":
    harness.main()
