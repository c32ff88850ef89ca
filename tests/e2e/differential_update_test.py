#!/usr/bin/env python3
"""Update mode over a complete earlier install: the installer fetches only the entries of the next
release whose content differs from the installed files and leaves every other file untouched. A
build with the vendor's key does the same with the signed release statement's entry table, served
as a file beside the package."""

import os
import zipfile

import harness
from harness import UNINSTALL_KEY, USER_KEY, finished, make_package, wait_until

OLD_TIME = 981173106  # 2001-02-03, older than anything an update writes


class DifferentialUpdateTest(harness.InstallerTestCase):
    def update_over_an_earlier_install(self, installer=None, *stub_args):
        first = make_package(self.tools["maker"], self.sandbox.root / "first.zip", 16, "2.0.0")
        next_release = make_package(self.tools["maker"], self.sandbox.root / "next.zip", 16,
                                    "2.1.0")
        install_dir = self.sandbox.home / "Apps" / "Kestrova"
        with zipfile.ZipFile(first) as package:
            package.extractall(install_dir)
            with zipfile.ZipFile(next_release) as following:
                unchanged = {info.filename for info in package.infolist()
                             if not info.is_dir() and
                             following.getinfo(info.filename).CRC == info.CRC}
        for path in install_dir.rglob("*"):
            os.utime(path, (OLD_TIME, OLD_TIME))
        self.sandbox.write_registry(USER_KEY, {"path": f"{install_dir}/", "pchannl": "spring"})
        # The machine-wide entry of that install, which update mode requires to agree.
        self.sandbox.write_registry(UNINSTALL_KEY, {"InstallLocation": str(install_dir) + "\\"})

        self.serve(next_release, *stub_args)
        self.start_installer(installer)
        wait_until(lambda: finished(self.sandbox), 90, "the update to finish without any click")

        self.assertEqual((install_dir / "data" / "version.txt").read_text(), "2.1.0\n",
                         "the changed file was not updated")
        self.assertIn("version=2.1.0", (install_dir / "Ostrelle.exe").read_text())
        self.assertGreater(len(unchanged), 3, "the two releases share too little to tell")
        for name in unchanged:
            self.assertEqual(os.stat(install_dir / name).st_mtime, OLD_TIME,
                             f"{name} is the same in both releases and was written all the same")
        self.assertEqual(self.sandbox.message_boxes(), [], "the update showed a message box")

    def test_only_the_changed_files_are_fetched_and_written(self):
        self.update_over_an_earlier_install()

    def test_with_the_vendor_key_the_signed_entry_table_decides(self):
        self.update_over_an_earlier_install(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"],
                                            "--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                                            "--release", "3", "--entry-table-file")
        self.assertEqual(self.sandbox.read_registry(UNINSTALL_KEY).get("ReleaseNumber"), "3",
                         "the release installed was not recorded for the next install")


if __name__ == "__main__":
    harness.main()
