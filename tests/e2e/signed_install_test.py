#!/usr/bin/env python3
"""A build with the vendor's signing key and download host: it installs the package whose release
statement the stand-in signed with the matching key and records its release; it refuses a
statement whose signature does not hold, and a release older than the one recorded, with nothing
installed or registered."""

import os

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, UNINSTALL_KEY


# Linux only: the signed build of the program and its key pair are made by the Linux build.
class SignedInstallTest(harness.OnLinux):
    def click_signed_install(self, *stub_args):
        """The signed build, clicked to install what the stand-in serves signed with the vendor's
        key; returns its run once the install has begun."""
        self.serve(self.installation.sample_package(), "--sign-key",
                   os.environ["KESTROVA_E2E_SIGN_KEY"], *stub_args)
        installer = self.installation.start(os.environ["KESTROVA_E2E_SIGNED_INSTALLER"])
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        return installer

    def assert_refused(self, installer, text, why):
        """The error box says text; after OK the installer ends with 0 and left no package."""
        box, said = self.installation.wait_box("错误", timeout=60)
        self.assertEqual(said["text"], text, why)
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(15), 0, "exit code after OK on the error box")
        self.assert_no_package_left()

    def test_installs_a_package_signed_with_the_matching_key(self):
        installer = self.click_signed_install("--release", "7")
        self.wait(self.installation.finished, 90, "the finished state of a signed install")

        install_dir = self.installation.default_install_dir
        for name in ("Ostrelle.exe", "uninstall.exe", "data/version.txt"):
            self.assertTrue((install_dir / name).exists(), f"{name} missing from the install folder")
        self.assertEqual(self.installation.message_boxes(), [], "a message box interrupted the install")
        self.wait(lambda: not any(p.suffix == ".zip"
                                  for p in self.installation.package_folder.iterdir()),
                  10, "the downloaded package to be deleted")
        self.assertIsNone(installer.process.poll(), "the installer ended by itself")
        self.assertEqual(self.installation.read_registry(UNINSTALL_KEY).get("ReleaseNumber"), "7",
                         "the release installed was not recorded for the next install")

    def test_refuses_a_release_older_than_the_one_installed(self):
        # What an earlier install of release 8 recorded; the stand-in serves release 7, signed.
        self.installation.write_registry(UNINSTALL_KEY, {"ReleaseNumber": "8"})
        installer = self.click_signed_install("--release", "7")

        self.assert_refused(installer, "获取更新信息错误，请联系客服！\r发布声明的版本低于已安装的版本",
                            "the error box should name the older release")
        self.assertFalse(self.installation.default_install_dir.exists(),
                         "an older release was installed")
        self.assertEqual(self.installation.read_registry(UNINSTALL_KEY), {"ReleaseNumber": "8"},
                         "the record of the installed release changed")

    def test_refuses_a_package_whose_signature_does_not_hold(self):
        installer = self.click_signed_install("--fault", "update:bad-signature")

        self.assert_refused(installer, "安装包签名验证失败，请联系客服！\r发布声明签名无效",
                            "the error box should name the signature")
        install_dir = self.installation.default_install_dir
        self.assertFalse(install_dir.exists() and any(install_dir.iterdir()),
                         "files of a package with a bad signature were installed")
        self.assert_nothing_registered()
        self.assertEqual(self.installation.events_received(), [],
                         "an install event was sent for a refused package")


if __name__ == "__main__":
    harness.main()
