#!/usr/bin/env python3
"""Update mode: the per-user key and the machine-wide uninstall entry name the same install folder,
so the installer updates it without a click, over a running client and a read-only file, and keeps
what the package does not hold. A per-user path alone is only offered in the welcome window."""

import os
import time

import harness
from harness import (AGREEMENT_BOX, CLOSE_BUTTON, INSTALL_BUTTON, expected_registry,
                     packaged_client)


class UpdateMode(harness.InstallerTestCase):
    def setUp(self):
        super().setUp()
        self.install_path, self.install_dir = self.installation.chosen_install_folder()
        (self.install_dir / "data").mkdir(parents=True)
        self.client = self.installation.start_client(self.install_dir)
        self.old_client = (self.install_dir / "Ostrelle.exe").read_bytes()
        (self.install_dir / "Ostrelle.exe_old").write_text("set aside by an earlier update\n")
        version = self.install_dir / "data" / "version.txt"
        version.write_text("1.0.0\n")
        version.chmod(0o444)  # the read-only attribute, as the platform layer and Wine keep it
        (self.install_dir / "data" / "user-settings.ini").write_text("[ui]\nzoom=125\n")
        self.register_earlier_install(self.install_path)

    def test_updates_over_a_running_client_without_a_click(self):
        installation = self.installation
        package = installation.sample_package(version="2.1.0")
        # The package arrives in ten pieces over three seconds: the bar is seen on its way.
        self.serve(package, "--fault", "package:trickle", "--trickle-ms", "300")
        installer = installation.start()
        window = self.screen.installer_window()
        time.sleep(1.5)
        self.save_screenshot("installing", window)
        self.wait(installation.finished, 90, "the update to finish without any click")

        self.assertIsNone(self.client.poll(), "the running client was stopped by the update")
        self.assertEqual((self.install_dir / "Ostrelle.exe").read_bytes(), packaged_client(package),
                         "the running client was not replaced by the package's")
        # A running client can be neither written over nor deleted: it is set aside.
        self.assertEqual((self.install_dir / "Ostrelle.exe_old").read_bytes(), self.old_client,
                         "the running client was not set aside as Ostrelle.exe_old")
        data = self.install_dir / "data"
        self.assertEqual((data / "version.txt").read_text(), "2.1.0\n",
                         "the read-only file was not updated")
        # Nor can a read-only file be deleted: it is set aside too.
        self.assertEqual((data / "version.txt_old").read_text(), "1.0.0\n",
                         "the read-only file was not set aside as version.txt_old")
        self.assertEqual((data / "user-settings.ini").read_text(), "[ui]\nzoom=125\n",
                         "a file of the user's that the package does not hold was touched")

        for key, values in expected_registry(self.install_path).items():
            self.assertEqual(installation.read_registry(key), values, f"registry key {key}")
        self.assertEqual(len(self.wait(installation.events_received, 10, "the install event")), 1)

        # Finished: the close button closes at once, without the welcome state's question.
        self.screen.click(window, CLOSE_BUTTON)
        self.assertEqual(installer.exit_code(15), 0)
        self.assertEqual(installation.message_boxes(), [], "the update showed a message box")
        self.assertFalse(os.path.exists(self.install_dir / "client-started.log"),
                         "closing after an update started the client")

    def test_a_per_user_path_alone_is_offered_not_updated(self):
        # Any program the user runs can write the per-user key; only the machine-wide entry, which
        # names another folder here, vouches for an unattended update. The welcome window offers
        # the path, and the user's click decides.
        installation = self.installation
        planted_path, planted = installation.chosen_install_folder("Planted")
        installation.write_registry(harness.USER_KEY, {"path": planted_path, "pchannl": "spring"})
        self.serve(installation.sample_package(version="2.1.0"))
        installation.start()
        window = self.screen.installer_window()
        time.sleep(3)
        self.assertFalse(planted.exists(), "the installer wrote into the planted folder unasked")
        self.assertEqual(installation.events_received(), [], "an install ran without a click")

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        self.wait(installation.finished, 90, "the install the user clicked for")
        for key, values in expected_registry(planted_path).items():
            self.assertEqual(installation.read_registry(key), values, f"registry key {key}")
        self.assertTrue((planted / "Ostrelle.exe").exists(), "the offered path was not installed")
        self.assertEqual((self.install_dir / "data" / "version.txt").read_text(), "1.0.0\n",
                         "the folder of the machine-wide entry was touched")


class UpdateModeOnLinux(UpdateMode, harness.OnLinux):
    pass


class UpdateModeUnderWine(UpdateMode, harness.UnderWine):
    pass


if __name__ == "__main__":
    harness.main()
