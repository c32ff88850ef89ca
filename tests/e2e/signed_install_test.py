#!/usr/bin/env python3
"""A build with the vendor's signing key and download host: it installs the package whose release
statement the stand-in signed with the matching key and records its release; it refuses a
statement whose signature does not hold, and a release older than the one recorded, with nothing
installed or registered."""

import os

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, UNINSTALL_KEY, finished, wait_until


class SignedInstallTest(harness.InstallerTestCase):
    def test_installs_a_package_signed_with_the_matching_key(self):
        self.serve(self.sample_package(), "--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                   "--release", "7")
        installer = self.start_installer(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"])
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        wait_until(lambda: finished(self.sandbox), 90, "the finished state of a signed install")

        install_dir = self.sandbox.default_install_dir
        for name in ("Ostrelle.exe", "uninstall.exe", "data/version.txt"):
            self.assertTrue((install_dir / name).exists(), f"{name} missing from the install folder")
        self.assertEqual(self.sandbox.message_boxes(), [], "a message box interrupted the install")
        wait_until(lambda: [p for p in self.sandbox.bin.iterdir() if p.suffix == ".zip"] == [], 10,
                   "the downloaded package to be deleted")
        self.assertIsNone(installer.process.poll(), "the installer ended by itself")
        self.assertEqual(self.sandbox.read_registry(UNINSTALL_KEY).get("ReleaseNumber"), "7",
                         "the release installed was not recorded for the next install")

    def test_refuses_a_release_older_than_the_one_installed(self):
        # What an earlier install of release 8 recorded; the stand-in serves release 7, signed.
        self.sandbox.write_registry(UNINSTALL_KEY, {"ReleaseNumber": "8"})
        self.serve(self.sample_package(), "--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                   "--release", "7")
        installer = self.start_installer(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"])
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)

        box, said = self.wait_box("错误", timeout=60)
        self.assertEqual(said["text"], "获取更新信息错误，请联系客服！\r发布声明的版本低于已安装的版本",
                         "the error box should name the older release")
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(15), 0, "exit code after OK on the error box")
        self.assertFalse(self.sandbox.default_install_dir.exists(),
                         "an older release was installed")
        self.assertEqual(self.sandbox.read_registry(UNINSTALL_KEY), {"ReleaseNumber": "8"},
                         "the record of the installed release changed")
        self.assert_no_package_left()

    def test_refuses_a_package_whose_signature_does_not_hold(self):
        self.serve(self.sample_package(), "--sign-key", os.environ["KESTROVA_E2E_SIGN_KEY"],
                   "--fault", "update:bad-signature")
        installer = self.start_installer(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"])
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)

        box, said = self.wait_box("错误", timeout=60)
        self.assertEqual(said["text"], "安装包签名验证失败，请联系客服！\r发布声明签名无效",
                         "the error box should name the signature")
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(15), 0, "exit code after OK on the error box")
        install_dir = self.sandbox.default_install_dir
        self.assertFalse(install_dir.exists() and any(install_dir.iterdir()),
                         "files of a package with a bad signature were installed")
        self.assert_nothing_registered()
        self.assert_no_package_left()
        self.assertEqual(self.sandbox.events_received(), [],
                         "an install event was sent for a refused package")


if __name__ == "__main__":
    harness.main()
