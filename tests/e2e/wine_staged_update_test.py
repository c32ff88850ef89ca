#!/usr/bin/env python3
"""Under Wine, an update that fails or is killed never leaves a mix of two releases: a damaged entry
over a running client, and a file the client holds without sharing (met halfway through the
switch, which is undone), leave the folder exactly as it was with the usual box; an installer
killed during the switch finishes it at its next start."""

import hashlib
import random
import shutil
import zipfile

import wine_harness
from harness import wait_until
from wine_harness import UNINSTALL_KEY, USER_KEY

INSTALL_PATH = "C:\\Apps\\Kestrova\\"
ENTRY_TIME = (2026, 3, 5, 14, 7, 8)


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


# The whole package, as a host without ranges sends it: these cases are about the staging and the
# switch, which a differential update (its own test) reaches with fewer entries.
WHOLE_PACKAGE = ("--fault", "package:no-ranges")


class WineStagedUpdateTest(wine_harness.WineInstallerTestCase):
    def setUp(self):
        super().setUp()
        self.install_dir = self.sandbox.unix_path(INSTALL_PATH)
        (self.install_dir / "data").mkdir(parents=True)
        self.old_client = self.install_dir / "Ostrelle.exe"
        shutil.copy(self.tools["client"], self.old_client)
        with open(self.old_client, "ab") as client:
            client.write(b"installed by an earlier version")
        (self.install_dir / "data" / "version.txt").write_text("1.0.0\n")
        (self.install_dir / "data" / "held.dat").write_text("the client's data\n")
        (self.install_dir / "data" / "user-settings.ini").write_text("[ui]\nzoom=125\n")
        for number in range(0, 40, 2):
            (self.install_dir / "payload").mkdir(exist_ok=True)
            (self.install_dir / "payload" / f"part{number:02d}.bin").write_bytes(b"old" * number)
        self.wine.add_registry_value(USER_KEY, "path", INSTALL_PATH)
        self.wine.add_registry_value(USER_KEY, "pchannl", "spring")
        self.wine.add_registry_value(UNINSTALL_KEY, "InstallLocation", INSTALL_PATH)

    def start_client(self, *held):
        self.client = self.wine.start(self.processes, self.old_client, "--stay", *held,
                                      cwd=self.install_dir)
        wait_until(lambda: (self.install_dir / "client-started.log").exists(), 30,
                   "the installed client to run before the update")

    def package(self, damaged=None):
        """The new release, written by Python's zipfile; damaged names an entry whose compressed
        bytes are spoiled."""
        path = self.sandbox.root / f"staged-{(damaged or 'intact').replace('/', '-')}.zip"
        self.entries = {"Ostrelle.exe": open(self.tools["client"], "rb").read(),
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
        box, said = self.wait_box("错误", 120)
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
        installer = self.start_installer()
        box = self.assert_error_box("解压文件失败，请联系客服！", "读取安装包中的payload/part20.bin失败")
        self.assert_as_before(before)
        self.assertIsNone(self.client.poll(), "the running client was stopped")
        self.screen.press(box, "Return")
        self.assertEqual(self.exit_code(installer, 30), 0)
        self.assert_no_package_left()

    def test_file_held_without_sharing_undoes_the_switch(self):
        self.start_client("data/held.dat")
        before = snapshot(self.install_dir)
        self.serve(self.package(), *WHOLE_PACKAGE)
        installer = self.start_installer()
        box = self.assert_error_box("安装文件失败，请关闭客户端并确认是否拥有管理员权限！",
                                    "写入文件失败：data/held.dat")
        self.assert_as_before(before)
        self.screen.press(box, "Return")
        self.assertEqual(self.exit_code(installer, 30), 0)
        self.assert_no_package_left()

    def test_killed_during_the_switch_the_next_start_finishes_it(self):
        self.start_client()
        before = snapshot(self.install_dir)
        self.serve(self.package(), *WHOLE_PACKAGE)
        killed = self.start_installer(env={"KESTROVA_KILL_AT": "switch-step:30"})
        self.assertNotEqual(self.exit_code(killed, 120), 0, "the installer was not killed")
        self.assertTrue((self.install_dir / ".kestrova-journal").exists(),
                        "the kill did not land in the switch")

        # The next start finishes the switch first; the damaged package served now then fails
        # before anything changes, so the folder shows what the recovery left.
        shutil.copy(self.package(damaged="payload/part20.bin"),
                    self.sandbox.packages / self.package_name)
        installer = self.start_installer()
        box = self.assert_error_box("解压文件失败，请联系客服！", "读取安装包中的payload/part20.bin失败")
        after = snapshot(self.install_dir)
        self.assertFalse([name for name in after if ".kestrova" in name],
                         f"the update's own files were left: {sorted(after)}")
        for name, content in self.entries.items():
            self.assertEqual((self.install_dir / name).read_bytes(), content,
                             f"{name} is not the new release's")
        for name in ("data/user-settings.ini", "client-started.log"):
            self.assertEqual(after[name], before[name], f"{name}, not in the package, changed")
        # Windows keeps the running client as Ostrelle.exe_old; Wine-only: Wine deletes it.
        if "Ostrelle.exe_old" in after:
            self.assertEqual(after["Ostrelle.exe_old"][0], before["Ostrelle.exe"][0])
        self.screen.press(box, "Return")
        self.assertEqual(self.exit_code(installer, 30), 0)


if __name__ == "__main__":
    wine_harness.main()
