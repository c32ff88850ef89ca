#!/usr/bin/env python3
"""On a screen scaled to 150 % or 200 % by its resolution (as Windows scales), the window keeps its
600 x 426 layout in logical pixels, takes the screen's pixels for it, and shows its pictures from
their "@2x" variants, pixel for pixel, not enlarged from the small ones."""

import os
import time
from pathlib import Path

import harness
import pictures

PICTURES = Path(os.environ["KESTROVA_E2E_PICTURES"])
CUSTOM_BUTTON = (484, 378, 86, 20)  # x, y, width, height in logical pixels
CLOSE_BUTTON = (564, 14, 22, 22)
WINDOW_BACKGROUND = (0x35, 0x3A, 0x3C, 255)
# Drawing the same picture again may differ by rounding; an enlarged small picture differs by far
# more along every edge.
TOLERANCE = 6


# Linux only: under Wine the flows run on a screen scaled by its resolution (KESTROVA_E2E_SCALE).
class HighDpiTest(harness.OnLinux):
    def start_on_scaled_screen(self, scale):
        self.screen = self.installation.screen = harness.Screen(
            self.processes, self.installation, scale=scale, scaled_by_dpi=True)
        self.serve(self.installation.sample_package())
        self.installation.start()
        return self.screen.installer_window()

    def screenshot(self, window):
        path = self.installation.root / "window.ppm"
        self.screen.screenshot(f"ppm:{path}", window)
        return pictures.read_ppm(path)

    def test_window_at_200_percent_shows_the_large_pictures(self):
        window = self.start_on_scaled_screen(2)
        self.assertEqual(self.screen.size(window), (1200, 852),
                         "the window did not scale with the screen")
        time.sleep(1.0)
        shot = self.screenshot(window)

        banner = pictures.read_png(PICTURES / "img1@2x.png")
        # The banner down to the install button and left of the close button.
        width, height = 560 * 2, 300 * 2
        self.assertLessEqual(shot.crop(0, 0, width, height).largest_difference(
            banner.crop(0, 0, width, height)), TOLERANCE, "the banner is not its @2x picture")

        x, y, w, h = (2 * value for value in CLOSE_BUTTON)
        cross = pictures.read_png(PICTURES / "close@2x.png").over(banner.crop(x, y, w, h))
        self.assertLessEqual(shot.crop(x, y, w, h).largest_difference(cross), TOLERANCE,
                             "the style sheet's close cross is not its @2x picture")

        # The chevron's place in the custom-install button depends on the text's width: look
        # along the button for it.
        x, y, w, h = (2 * value for value in CUSTOM_BUTTON)
        chevron = pictures.read_png(PICTURES / "down@2x.png")
        chevron = chevron.over(pictures.Picture(chevron.width, chevron.height,
                                                [WINDOW_BACKGROUND] * len(chevron.pixels)))
        best = min(shot.crop(x + offset, y, chevron.width, chevron.height).largest_difference(chevron)
                   for offset in range(0, w - chevron.width + 1))
        self.assertLessEqual(best, TOLERANCE, "the custom-install chevron is not its @2x picture")

    def test_window_at_150_percent_keeps_its_layout(self):
        window = self.start_on_scaled_screen(1.5)
        self.assertEqual(self.screen.size(window), (900, 639),
                         "150 % is not 1.5 screen pixels per pixel of the window")
        # The custom-install toggle opens the path row: the window grows to 466 logical pixels.
        self.screen.click(window, (CUSTOM_BUTTON[0] + 20, CUSTOM_BUTTON[1] + 10))
        self.wait(lambda: self.screen.size(window) == (900, 699), 10,
                   "the path row to open at 150 %")


if __name__ == "__main__":
    harness.main()
