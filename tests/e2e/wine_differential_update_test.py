#!/usr/bin/env python3
"""Under Wine, update mode over a complete earlier install: only the entries of the next release
whose content differs from the installed files are fetched and written; every other file keeps its
time. A build with the vendor's key does the same with the signed statement's entry table, served
as a file beside the package."""

import os
import shutil
import zipfile

import wine_harness
from wine_harness import UNINSTALL_KEY, USER_KEY

INSTALL_PATH = "C:\\Apps\\Kestrova\\"
OLD_TIME = 981173106  # 2001-02-03, older than anything an update writes


class WineDifferentialUpdateTest(wine_harness.WineInstallerTestCase):
    def update_over_an_earlier_install(self, *stub_args):
        first = self.sample_package(payload_mb=16, version="2.0.0")
        next_release = self.sample_package(payload_mb=16, version="2.1.0")
        install_dir = self.sandbox.unix_path(INSTALL_PATH)
        with zipfile.ZipFile(first) as package, zipfile.ZipFile(next_release) as following:
            package.extractall(install_dir)
            unchanged = {info.filename for info in package.infolist()
                         if not info.is_dir() and
                         following.getinfo(info.filename).CRC == info.CRC}
        for path in install_dir.rglob("*"):
            os.utime(path, (OLD_TIME, OLD_TIME))
        self.wine.add_registry_value(USER_KEY, "path", INSTALL_PATH)
        self.wine.add_registry_value(USER_KEY, "pchannl", "spring")
        # The machine-wide entry of that install, which update mode requires to agree.
        self.wine.add_registry_value(UNINSTALL_KEY, "InstallLocation", INSTALL_PATH)

        self.serve(next_release, *stub_args)
        self.start_installer()
        self.wait_finished("the update to finish without any click")

        self.assertEqual((install_dir / "data" / "version.txt").read_text(), "2.1.0\n",
                         "the changed file was not updated")
        self.assertGreater(len(unchanged), 3, "the two releases share too little to tell")
        for name in unchanged:
            self.assertEqual(os.stat(install_dir / name).st_mtime, OLD_TIME,
                             f"{name} is the same in both releases and was written all the same")

    def test_only_the_changed_files_are_fetched_and_written(self):
        self.update_over_an_earlier_install()

    def test_with_the_vendor_key_the_signed_entry_table_decides(self):
        shutil.copy2(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"], self.installer_exe)
        self.update_over_an_earlier_install("--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                                            "--release", "3", "--entry-table-file")
        self.assertEqual(self.wine.read_registry(UNINSTALL_KEY).get("ReleaseNumber"), "3",
                         "the release installed was not recorded for the next install")


if __name__ == "__main__":
    wine_harness.main()
