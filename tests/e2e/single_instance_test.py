#!/usr/bin/env python3
"""One installer at a time: a second start while one runs shows the "Zelvany" box and ends with -1;
after the first was killed (no clean-up) the next start runs normally. On Windows a program that
holds the start-up lock for ever does not hang the start."""

import hashlib

import harness
from harness import CLOSE_BUTTON

LOCK_KEY = "com.nimbral.pc.singleton.lock"


def semaphore_name(key):
    """The kernel object's name for a lock key, as Qt's QSystemSemaphore makes it on Windows."""
    letters = "".join(c for c in key if c.isascii() and c.isalpha())
    return "qipc_systemsem_" + letters + hashlib.sha1(key.encode()).hexdigest()


class SingleInstance(harness.InstallerTestCase):
    def test_second_start_refused_until_the_first_is_gone(self):
        installation = self.installation
        self.serve(installation.sample_package())
        first = installation.start()
        self.screen.installer_window()

        second = installation.start()
        box, said = installation.wait_box("Zelvany")
        self.assertEqual(said["text"], "请先关闭客户端再试一次！")
        if installation.box_kind_seen:
            self.assertEqual(said["kind"], "information")
        self.screen.press(box, "Return")
        self.assertEqual(second.exit_code(15), -1, "the refused second start did not end with -1")
        self.assertIsNone(first.process.poll(), "the refused start ended the running installer")

        installation.kill(first)
        self.screen.wait_no_window(10, window_class=installation.installer_class)

        third = installation.start()
        window = self.screen.installer_window()
        self.screen.click(window, CLOSE_BUTTON)
        question, _ = installation.wait_box("提示")
        self.screen.press(question, "y")
        self.assertEqual(third.exit_code(15), 0, "the start after the kill did not run normally")
        refusals = [box for box in installation.message_boxes() if box["title"] == "Zelvany"]
        self.assertEqual(len(refusals), 1, "a stale marker of the killed installer refused a start")


class SingleInstanceOnLinux(SingleInstance, harness.OnLinux):
    pass


class SingleInstanceUnderWine(SingleInstance, harness.UnderWine):
    pass


# Windows only: the start-up lock is a named kernel semaphore that any program may create; on Linux
# the marker is a plain locked file.
class HeldStartUpLockUnderWine(harness.UnderWine):
    def test_a_lock_held_for_ever_does_not_hang_the_start(self):
        installation = self.installation
        ready = installation.root / "lock-held"
        installation.start_windows_program(harness.from_environment("KESTROVA_E2E_HELD_LOCK"),
                                           semaphore_name(LOCK_KEY),
                                           installation.program_path(ready))
        self.wait(ready.exists, 15, "the other program to hold the lock")
        self.serve(installation.sample_package())
        installer = installation.start()
        # Without a bound on the wait for the lock, no window ever comes.
        self.screen.installer_window(timeout=11)
        self.assertIsNone(installer.process.poll(), "the installer ended instead of showing its window")


if __name__ == "__main__":
    harness.main()
