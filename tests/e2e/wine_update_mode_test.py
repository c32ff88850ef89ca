#!/usr/bin/env python3
"""Under Wine, update mode: the per-user key and the uninstall entry name an install folder, so the
installer updates it without a click, over a running client and a read-only file, and keeps what
the package does not hold."""

import shutil
import time

import wine_harness
from harness import CLOSE_BUTTON, wait_until
from wine_harness import UNINSTALL_KEY, USER_KEY, expected_registry

INSTALL_PATH = "C:\\Apps\\Kestrova\\"


class WineUpdateModeTest(wine_harness.WineInstallerTestCase):
    def setUp(self):
        super().setUp()
        self.install_dir = self.sandbox.unix_path(INSTALL_PATH)
        (self.install_dir / "data").mkdir(parents=True)
        # The installed client: the sample client with bytes of its own appended (it still runs).
        self.old_client = self.install_dir / "Ostrelle.exe"
        shutil.copy(self.tools["client"], self.old_client)
        with open(self.old_client, "ab") as client:
            client.write(b"installed by an earlier version")
        self.old_client_bytes = self.old_client.read_bytes()
        version = self.install_dir / "data" / "version.txt"
        version.write_text("1.0.0\n")
        version.chmod(0o444)  # the read-only attribute, as Wine keeps it
        (self.install_dir / "data" / "user-settings.ini").write_text("[ui]\nzoom=125\n")
        self.wine.add_registry_value(USER_KEY, "path", INSTALL_PATH)
        self.wine.add_registry_value(UNINSTALL_KEY, "InstallLocation", INSTALL_PATH)
        self.wine.add_registry_value(USER_KEY, "pchannl", "spring")
        self.client = self.wine.start(self.processes, self.old_client, "--stay",
                                      cwd=self.install_dir)
        wait_until(lambda: (self.install_dir / "client-started.log").exists(), 30,
                   "the installed client to run before the update")

    def test_updates_over_a_running_client_without_a_click(self):
        # The package arrives in ten pieces over three seconds: the bar is seen on its way.
        self.serve(self.sample_package(version="2.1.0"), "--fault", "package:trickle",
                   "--trickle-ms", "300")
        installer = self.start_installer()
        window = self.screen.installer_window()
        time.sleep(1.5)
        self.save_screenshot("installing-wine.png", window)
        self.wait_finished("the update to finish without any click")

        self.assertIsNone(self.client.poll(), "the running client was stopped by the update")
        with open(self.tools["client"], "rb") as new_client:
            self.assertEqual(self.old_client.read_bytes(), new_client.read(),
                             "the running client was not replaced by the package's")
        set_aside = self.install_dir / "Ostrelle.exe_old"
        # Windows refuses to write a running program, so the client is set aside first. Wine-only:
        # Wine lets the file be opened for writing and replaced in place, so nothing is set aside.
        if set_aside.exists():
            self.assertEqual(set_aside.read_bytes(), self.old_client_bytes,
                             "Ostrelle.exe_old is not the client that was running")
        data = self.install_dir / "data"
        self.assertEqual((data / "version.txt").read_text(), "2.1.0\n",
                         "the read-only file was not updated")
        # Windows neither replaces nor deletes a read-only file, so it is set aside first.
        # Wine-only: Wine's MoveFileExW replaces a read-only file, so nothing is set aside there.
        if (data / "version.txt_old").exists():
            self.assertEqual((data / "version.txt_old").read_text(), "1.0.0\n",
                             "version.txt_old is not the read-only file that was installed")
        self.assertEqual((data / "user-settings.ini").read_text(), "[ui]\nzoom=125\n",
                         "a file of the user's that the package does not hold was touched")
        for key, values in expected_registry(INSTALL_PATH).items():
            self.assertEqual(self.wine.read_registry(key), values, f"registry key {key}")
        self.assertEqual(len(wait_until(self.sandbox.events_received, 10, "the install event")), 1)

        self.screen.click(window, CLOSE_BUTTON)
        self.assertEqual(self.exit_code(installer, 30), 0)


if __name__ == "__main__":
    wine_harness.main()
