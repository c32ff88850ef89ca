#!/usr/bin/env python3
"""Update mode: the per-user key and the machine-wide uninstall entry name the same install folder,
so the installer updates it without a click, over a running client and a read-only file, and keeps
what the package does not hold. A per-user path alone is only offered in the welcome window."""

import os
import shutil
import subprocess
import time

import harness
from harness import (AGREEMENT_BOX, CLOSE_BUTTON, INSTALL_BUTTON, UNINSTALL_KEY, USER_KEY, expected_registry,
                     finished, wait_until)


class UpdateModeTest(harness.InstallerTestCase):
    def setUp(self):
        super().setUp()
        # As the browse dialog makes it: forward slashes and a trailing slash.
        self.install_dir = self.sandbox.home / "Apps" / "Kestrova"
        self.install_path = f"{self.install_dir}/"
        (self.install_dir / "data").mkdir(parents=True)
        # A real executable, so that the running client's file cannot be written (ETXTBSY).
        self.old_client = shutil.which("sleep")
        shutil.copy(self.old_client, self.install_dir / "Ostrelle.exe")
        (self.install_dir / "Ostrelle.exe_old").write_text("set aside by an earlier update\n")
        version = self.install_dir / "data" / "version.txt"
        version.write_text("1.0.0\n")
        version.chmod(0o444)
        (self.install_dir / "data" / "user-settings.ini").write_text("[ui]\nzoom=125\n")
        self.sandbox.write_registry(USER_KEY, {"path": self.install_path, "pchannl": "spring"})
        # The machine-wide entry of that install, which only an administrator can write.
        self.sandbox.write_registry(UNINSTALL_KEY, {"InstallLocation": str(self.install_dir) + "\\"})
        self.client = self.processes.start([str(self.install_dir / "Ostrelle.exe"), "600"],
                                           stdout=subprocess.DEVNULL)

    def test_updates_over_a_running_client_without_a_click(self):
        self.serve(self.sample_package(version="2.1.0"))
        installer = self.start_installer()
        window = self.screen.installer_window()
        wait_until(lambda: finished(self.sandbox), 90, "the update to finish without any click")

        self.assertIsNone(self.client.poll(), "the running client was stopped by the update")
        self.assertIn("Sample Zelvany client", (self.install_dir / "Ostrelle.exe").read_text(),
                      "the running client was not replaced by the new one")
        with open(self.old_client, "rb") as old:
            self.assertEqual((self.install_dir / "Ostrelle.exe_old").read_bytes(), old.read(),
                             "the running client was not set aside as Ostrelle.exe_old")
        data = self.install_dir / "data"
        self.assertEqual((data / "version.txt").read_text(), "2.1.0\n",
                         "the read-only file was not updated")
        self.assertEqual((data / "version.txt_old").read_text(), "1.0.0\n",
                         "the read-only file was not set aside as version.txt_old")
        self.assertEqual((data / "user-settings.ini").read_text(), "[ui]\nzoom=125\n",
                         "a file of the user's that the package does not hold was touched")

        for key, values in expected_registry(self.install_path).items():
            self.assertEqual(self.sandbox.read_registry(key), values, f"registry key {key}")
        self.assertEqual(len(wait_until(self.sandbox.events_received, 10, "the install event")), 1)

        # Finished: the close button closes at once, without the welcome state's question.
        self.screen.click(window, CLOSE_BUTTON)
        self.assertEqual(installer.exit_code(15), 0)
        self.assertEqual(self.sandbox.message_boxes(), [], "the update showed a message box")
        self.assertFalse(os.path.exists(self.install_dir / "client-started.log"),
                         "closing after an update started the client")

    def test_a_per_user_path_alone_is_offered_not_updated(self):
        # Any program the user runs can write the per-user key; only the machine-wide entry, which
        # names another folder here, vouches for an unattended update. The welcome window offers
        # the path, and the user's click decides.
        planted = self.sandbox.home / "Planted" / "Kestrova"
        planted_path = f"{planted}/"
        self.sandbox.write_registry(USER_KEY, {"path": planted_path, "pchannl": "spring"})
        self.serve(self.sample_package(version="2.1.0"))
        self.start_installer()
        window = self.screen.installer_window()
        time.sleep(3)
        self.assertFalse(planted.exists(), "the installer wrote into the planted folder unasked")
        self.assertEqual(self.sandbox.events_received(), [], "an install ran without a click")

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        # Both keys exist already, so the finished state is told by their values.
        expected = expected_registry(planted_path)
        wait_until(lambda: all(self.sandbox.read_registry(key) == values
                               for key, values in expected.items()),
                   90, "the install the user clicked for, registered")
        self.assertTrue((planted / "Ostrelle.exe").exists(), "the offered path was not installed")
        self.assertEqual((self.install_dir / "data" / "version.txt").read_text(), "1.0.0\n",
                         "the folder of the machine-wide entry was touched")

if __name__ == "__main__":
    harness.main()
