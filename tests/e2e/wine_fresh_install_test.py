#!/usr/bin/env python3
"""The Windows program under Wine, as a new user meets it: agree, install into
%ProgramFiles%\\Kestrova, open the client; files, registry, shortcut and event are in place, the
package is gone and the program ends with 0."""

import re

import wine_harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, OPEN_BUTTON, wait_until
from wine_harness import DEFAULT_INSTALL_PATH, expected_registry, shortcut_target


class WineFreshInstallTest(wine_harness.WineInstallerTestCase):
    def test_install_by_clicks_then_open_the_client(self):
        self.serve(self.sample_package(payload_mb=2))
        installer = self.start_installer()
        window = self.screen.installer_window()
        self.save_screenshot("welcome-wine.png", window)

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        self.wait_finished("the finished state after clicking 立即安装")
        self.save_screenshot("finished-wine.png", window)

        install_dir = self.sandbox.default_install_dir
        for name in ("Ostrelle.exe", "uninstall.exe", "data/version.txt", "payload"):
            self.assertTrue((install_dir / name).exists(), f"{name} missing from the install folder")
        for key, values in expected_registry(DEFAULT_INSTALL_PATH).items():
            self.assertEqual(self.wine.read_registry(key), values, f"registry key {key}")

        self.assertEqual(shortcut_target(self.sandbox.shortcut),
                         DEFAULT_INSTALL_PATH + "Ostrelle.exe",
                         "the desktop shortcut Zelvany.lnk is not a shell link to the client")

        identifier = (install_dir / "data" / "info.txt").read_text()
        self.assertRegex(identifier, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        events = wait_until(self.sandbox.events_received, 10, "the install event at the stand-in")
        self.assertEqual(len(events), 1, "the vendor heard of the install a wrong number of times")
        self.assertEqual({k: events[0][k] for k in ("platform", "event", "uuid")},
                         {"platform": "windows", "event": "install", "uuid": identifier})
        wait_until(lambda: [p for p in self.sandbox.downloads.iterdir() if p.suffix == ".zip"] == [],
                   10, "the downloaded package to be deleted")

        self.screen.click(window, OPEN_BUTTON)
        self.assertEqual(self.exit_code(installer, 30), 0,
                         "the installer did not end with 0 after 立即打开")
        log = install_dir / "client-started.log"
        started = wait_until(lambda: log.exists() and log.read_text(), 30,
                             "the client to start after 立即打开")
        match = re.search(r"cwd=(.+?) args=(\d+) parent=(.+)", started)
        self.assertEqual(match.group(1).rstrip("\\"), DEFAULT_INSTALL_PATH.rstrip("\\"),
                         "the client was not started in its install folder")
        self.assertEqual(match.group(2), "0", "the client was started with arguments")
        # Started by the user's desktop shell, not by the installer with its administrator token.
        self.assertEqual(match.group(3).strip().lower(), "explorer.exe",
                         "the client was not started by the desktop shell")


if __name__ == "__main__":
    wine_harness.main()
