#!/usr/bin/env python3
"""The welcome state's two questions: installing needs the agreement box ticked (only a notice
otherwise), and closing asks first (No keeps the window, Yes ends with 0). Nothing is installed."""

import harness
from harness import CLOSE_BUTTON, INSTALL_BUTTON


class WelcomeGates(harness.InstallerTestCase):
    def test_agreement_gate_and_close_question(self):
        self.serve(self.installation.sample_package())
        installer = self.installation.start()
        window = self.screen.installer_window()

        self.screen.click(window, INSTALL_BUTTON)
        notice, said = self.installation.wait_box("提示")
        self.assertEqual(said["text"], "请仔细阅读并同意服务协议与隐私保护指引")
        if self.installation.box_kind_seen:
            self.assertEqual(said["kind"], "information")
        self.screen.press(notice, "Return")
        self.screen.wait_no_window(10, title="提示")

        self.screen.click(window, CLOSE_BUTTON)
        question, said = self.installation.wait_box("提示")
        self.assertEqual(said["text"], "确定要取消安装并退出吗?")
        self.screen.press(question, "n")
        self.screen.wait_no_window(10, title="提示")
        self.assertIsNone(installer.process.poll(), "answering No to the close question closed it")

        self.screen.click(window, CLOSE_BUTTON)
        question, _ = self.installation.wait_box("提示")
        self.screen.press(question, "y")
        self.assertEqual(installer.exit_code(15), 0, "Yes to the close question did not end with 0")

        self.assertFalse(self.installation.default_install_dir.exists(),
                         "something was installed without the agreement box ticked")
        self.assert_nothing_registered()
        self.assert_no_package_left()


class WelcomeGatesOnLinux(WelcomeGates, harness.OnLinux):
    pass


class WelcomeGatesUnderWine(WelcomeGates, harness.UnderWine):
    pass


if __name__ == "__main__":
    harness.main()
