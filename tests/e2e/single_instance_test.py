#!/usr/bin/env python3
"""One installer at a time: a second start while one runs shows the "Zelvany" box and ends with -1;
after the first was killed (kill -9, no clean-up) the next start runs normally."""

import os
import signal

import harness
from harness import CLOSE_BUTTON, INSTALLER_CLASS


class SingleInstanceTest(harness.InstallerTestCase):
    def test_second_start_refused_until_the_first_is_gone(self):
        self.serve(self.sample_package())
        first = self.start_installer()
        self.screen.installer_window()

        second = self.start_installer()
        box, said = self.wait_box("Zelvany")
        self.assertEqual((said["kind"], said["text"]), ("information", "请先关闭客户端再试一次！"))
        self.screen.press(box, "Return")
        self.assertEqual(second.exit_code(15), -1, "the refused second start did not end with -1")
        self.assertIsNone(first.process.poll(), "the refused start ended the running installer")

        os.kill(first.pid, signal.SIGKILL)
        first.process.wait(10)
        self.screen.wait_no_window(10, window_class=INSTALLER_CLASS)

        third = self.start_installer()
        window = self.screen.installer_window()
        self.screen.click(window, CLOSE_BUTTON)
        question, _ = self.wait_box("提示")
        self.screen.press(question, "y")
        self.assertEqual(third.exit_code(15), 0, "the start after kill -9 did not run normally")
        refusals = [box for box in self.sandbox.message_boxes() if box["title"] == "Zelvany"]
        self.assertEqual(len(refusals), 1, "a stale marker of the killed installer refused a start")


if __name__ == "__main__":
    harness.main()
