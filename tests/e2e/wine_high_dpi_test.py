#!/usr/bin/env python3
"""Under Wine with the display at 192 DPI (200 % scaling), the window keeps its logical size and
layout: 1200 x 852 device pixels, the clicks land at twice the logical positions, and the install
flow works as at 96 DPI."""

import wine_harness
from harness import AGREEMENT_BOX, CLOSE_BUTTON, INSTALL_BUTTON


class WineHighDpiTest(wine_harness.WineInstallerTestCase):
    scale = 2

    def test_install_at_200_percent(self):
        self.serve(self.sample_package())
        installer = self.start_installer()
        # Found only at 1200 x 852 device pixels.
        window = self.screen.installer_window()
        self.save_screenshot("welcome-wine-200.png", window)

        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        self.wait_finished("the finished state after clicking 立即安装 at 200 %")
        self.assertTrue((self.sandbox.default_install_dir / "Ostrelle.exe").exists())
        self.screen.click(window, CLOSE_BUTTON)
        self.assertEqual(self.exit_code(installer, 30), 0)


if __name__ == "__main__":
    wine_harness.main()
