#!/usr/bin/env python3
"""Under Wine, a second start while the installer runs shows the "Zelvany" box and ends with -1;
the first one goes on. A program that holds the start-up lock for ever does not hang the start."""

import hashlib
import os

import wine_harness
from harness import wait_until

LOCK_KEY = "com.nimbral.pc.singleton.lock"


def semaphore_name(key):
    """The kernel object's name for a lock key, as Qt's QSystemSemaphore makes it on Windows."""
    letters = "".join(c for c in key if c.isascii() and c.isalpha())
    return "qipc_systemsem_" + letters + hashlib.sha1(key.encode()).hexdigest()


class WineSingleInstanceTest(wine_harness.WineInstallerTestCase):
    def test_second_start_is_refused(self):
        self.serve(self.sample_package())
        first = self.start_installer()
        self.screen.installer_window()

        second = self.start_installer()
        box, said = self.wait_box("Zelvany")
        self.assertEqual(said["text"], "请先关闭客户端再试一次！")
        self.screen.press(box, "Return")
        self.assertEqual(self.exit_code(second, 30), -1, "the refused second start did not end with -1")
        self.assertIsNone(first.poll(), "the refused start ended the running installer")

    def test_a_lock_held_for_ever_does_not_hang_the_start(self):
        ready = self.sandbox.root / "lock-held"
        self.wine.start(self.processes, os.environ["KESTROVA_E2E_HELD_LOCK"],
                        semaphore_name(LOCK_KEY), wine_harness.WineSandbox.windows_path(ready))
        wait_until(ready.exists, 60, "the other program to hold the lock")
        self.serve(self.sample_package())
        installer = self.start_installer()
        # Without a bound on the wait for the lock, no window ever comes.
        self.screen.installer_window(timeout=45)
        self.assertIsNone(installer.poll(), "the installer ended instead of showing its window")


if __name__ == "__main__":
    wine_harness.main()
