#!/usr/bin/env python3
"""Under Wine, an update endpoint answering 404 gives the error box with the worker's texts; after
OK the program ends and nothing is registered or left behind."""

import wine_harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON


class WineInstallFailuresTest(wine_harness.WineInstallerTestCase):
    def test_update_endpoint_answers_404(self):
        self.serve(self.sample_package(), "--fault", "update:404")
        installer = self.start_installer()
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)

        box, said = self.wait_box("错误")
        self.save_screenshot("error-wine.png", box)
        # What failed, a line break (a carriage return), then the detail.
        message, _, detail = said["text"].replace("\r", "\n").partition("\n")
        self.assertEqual(message.strip(), "获取更新信息错误，请联系客服！")
        self.assertIn("Not Found", detail, f"the box does not say what the server answered: {said}")

        self.screen.press(box, "Return")
        self.assertEqual(self.exit_code(installer, 30), 0, "exit code after OK on the error box")
        self.assert_nothing_registered()
        self.assert_no_package_left()
        self.assertEqual(self.sandbox.events_received(), [],
                         "an install event was sent for a failed install")


if __name__ == "__main__":
    wine_harness.main()
