#!/usr/bin/env python3
"""A new user's install by clicks: agree, install into %ProgramFiles%\\Kestrova, open the client;
files, registry, shortcut and event are in place, the package is gone, no box interrupted and the
program ends with 0."""

import os
import re

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, OPEN_BUTTON, expected_registry


class FreshInstall(harness.InstallerTestCase):
    def test_install_by_clicks_then_open_the_client(self):
        installation = self.installation
        self.serve(installation.sample_package(payload_mb=2))
        installer = installation.start()
        window = self.screen.installer_window()
        self.save_screenshot("welcome", window)

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        self.wait(installation.finished, 90, "the finished state after clicking 立即安装")
        self.save_screenshot("finished", window)

        install_dir = installation.default_install_dir
        for name in ("Ostrelle.exe", "uninstall.exe", "data/version.txt", "payload"):
            self.assertTrue((install_dir / name).exists(), f"{name} missing from the install folder")
        if installation.has_executable_bit:
            self.assertTrue(os.access(install_dir / "Ostrelle.exe", os.X_OK),
                            "the client lost its executable bit while unpacking")

        for key, values in expected_registry(installation.default_install_path).items():
            self.assertEqual(installation.read_registry(key), values, f"registry key {key}")
        self.assertEqual(installation.shortcut_target(),
                         (install_dir / "Ostrelle.exe").resolve(),
                         "the desktop shortcut Zelvany.lnk does not lead to the installed client")

        identifier = (install_dir / "data" / "info.txt").read_text()
        self.assertRegex(identifier, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        events = self.wait(installation.events_received, 10, "the install event at the stand-in")
        self.assertEqual(len(events), 1, "the vendor heard of the install a wrong number of times")
        self.assertEqual({k: events[0][k] for k in ("platform", "event", "uuid")},
                         {"platform": "windows", "event": "install", "uuid": identifier})
        self.wait(lambda: not any(p.suffix == ".zip" for p in installation.package_folder.iterdir()),
                  10, "the downloaded package to be deleted")

        self.screen.click(window, OPEN_BUTTON)
        self.assertEqual(installer.exit_code(15), 0, "the installer did not end with 0 after 立即打开")
        log = install_dir / "client-started.log"
        started = self.wait(lambda: log.exists() and log.read_text(), 15,
                            "the client to start after 立即打开")
        match = re.search(r"cwd=(.+?) args=(\d+)(?: parent=(.+))?", started)
        self.assertEqual(installation.local_path(match.group(1)).resolve(), install_dir.resolve(),
                         "the client was not started in its install folder")
        self.assertEqual(match.group(2), "0", "the client was started with arguments")
        if installation.client_starter:
            # Started by the user's desktop shell, not by the installer with its administrator
            # token.
            self.assertEqual((match.group(3) or "").strip().lower(), installation.client_starter,
                             "the client was not started by the desktop shell")
        self.assertEqual(installation.message_boxes(), [], "a message box interrupted the install")


class FreshInstallOnLinux(FreshInstall, harness.OnLinux):
    pass


class FreshInstallUnderWine(FreshInstall, harness.UnderWine):
    pass


if __name__ == "__main__":
    harness.main()
