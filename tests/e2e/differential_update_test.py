#!/usr/bin/env python3
"""Update mode over a complete earlier install: the installer fetches only the entries of the next
release whose content differs from the installed files and leaves every other file untouched;
a build with the vendor's key does so held to the signed entry table."""

import os
import zipfile

import harness
from harness import UNINSTALL_KEY, packaged_client

OLD_TIME = 981173106  # 2001-02-03, older than anything an update writes


class DifferentialUpdate(harness.InstallerTestCase):
    def update_over_an_earlier_install(self, executable=None, *stub_args):
        installation = self.installation
        first = installation.sample_package(payload_mb=16, version="2.0.0")
        next_release = installation.sample_package(payload_mb=16, version="2.1.0")
        install_path, install_dir = installation.chosen_install_folder()
        with zipfile.ZipFile(first) as package, zipfile.ZipFile(next_release) as following:
            package.extractall(install_dir)
            unchanged = {info.filename for info in package.infolist()
                         if not info.is_dir() and
                         following.getinfo(info.filename).CRC == info.CRC}
        for path in install_dir.rglob("*"):
            os.utime(path, (OLD_TIME, OLD_TIME))
        self.register_earlier_install(install_path)

        self.serve(next_release, *stub_args)
        installation.start(executable)
        self.wait(installation.finished, 90, "the update to finish without any click")

        self.assertEqual((install_dir / "data" / "version.txt").read_text(), "2.1.0\n",
                         "the changed file was not updated")
        self.assertEqual((install_dir / "Ostrelle.exe").read_bytes(), packaged_client(next_release),
                         "the client is not the next release's")
        self.assertGreater(len(unchanged), 3, "the two releases share too little to tell")
        for name in unchanged:
            self.assertEqual(os.stat(install_dir / name).st_mtime, OLD_TIME,
                             f"{name} is the same in both releases and was written all the same")
        self.assertEqual(installation.message_boxes(), [], "the update showed a message box")

    def test_only_the_changed_files_are_fetched_and_written(self):
        self.update_over_an_earlier_install()

    def test_with_the_vendor_key_the_signed_entry_table_decides(self):
        self.update_over_an_earlier_install(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"],
                                            "--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                                            "--release", "3", "--entry-table-file")
        self.assertEqual(self.installation.read_registry(UNINSTALL_KEY).get("ReleaseNumber"), "3",
                         "the release installed was not recorded for the next install")


class DifferentialUpdateOnLinux(DifferentialUpdate, harness.OnLinux):
    pass


class DifferentialUpdateUnderWine(DifferentialUpdate, harness.UnderWine):
    pass


if __name__ == "__main__":
    harness.main()
