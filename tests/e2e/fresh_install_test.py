#!/usr/bin/env python3
"""A new user's install by clicks: agree, install, open the client; everything lands and is
registered, and the program ends with 0."""

import os
import re

import harness
from harness import (AGREEMENT_BOX, INSTALL_BUTTON, OPEN_BUTTON, expected_registry, finished,
                     wait_until)


class FreshInstallTest(harness.InstallerTestCase):
    def test_install_by_clicks_then_open_the_client(self):
        self.serve(self.sample_package(payload_mb=2))
        installer = self.start_installer()
        window = self.screen.installer_window()

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        wait_until(lambda: finished(self.sandbox), 90, "the finished state after clicking 立即安装")

        install_dir = self.sandbox.default_install_dir
        for name in ("Ostrelle.exe", "uninstall.exe", "data/version.txt", "payload"):
            self.assertTrue((install_dir / name).exists(), f"{name} missing from the install folder")
        self.assertTrue(os.access(install_dir / "Ostrelle.exe", os.X_OK),
                        "the client lost its executable bit while unpacking")

        install_path = self.sandbox.default_install_path
        for key, values in expected_registry(install_path).items():
            self.assertEqual(self.sandbox.read_registry(key), values, f"registry key {key}")

        self.assertTrue(self.sandbox.shortcut.is_symlink(), "no desktop shortcut Zelvany.lnk")
        self.assertEqual(os.path.realpath(self.sandbox.shortcut),
                         os.path.realpath(install_dir / "Ostrelle.exe"),
                         "the desktop shortcut does not lead to the installed client")

        identifier = (install_dir / "data" / "info.txt").read_text()
        self.assertRegex(identifier, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        events = wait_until(self.sandbox.events_received, 10, "the install event at the stand-in")
        self.assertEqual(len(events), 1, "the vendor heard of the install a wrong number of times")
        self.assertEqual({k: events[0][k] for k in ("platform", "event", "uuid")},
                         {"platform": "windows", "event": "install", "uuid": identifier})
        wait_until(lambda: [p for p in self.sandbox.bin.iterdir() if p.suffix == ".zip"] == [], 10,
                   "the downloaded package to be deleted")

        self.screen.click(window, OPEN_BUTTON)
        self.assertEqual(installer.exit_code(15), 0, "the installer did not end with 0 after 立即打开")
        log = install_dir / "client-started.log"
        started = wait_until(lambda: log.exists() and log.read_text(), 10,
                             "the client to start after 立即打开")
        match = re.search(r"cwd=(\S+) args=(\d+)", started)
        self.assertEqual(os.path.realpath(match.group(1)), os.path.realpath(install_dir),
                         "the client was not started in its install folder")
        self.assertEqual(match.group(2), "0", "the client was started with arguments")
        self.assertEqual(self.sandbox.message_boxes(), [], "a message box interrupted the install")


if __name__ == "__main__":
    harness.main()
