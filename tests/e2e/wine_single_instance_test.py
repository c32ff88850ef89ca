#!/usr/bin/env python3
"""Under Wine, a second start while the installer runs shows the "Zelvany" box and ends with -1;
the first one goes on."""

import wine_harness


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


if __name__ == "__main__":
    wine_harness.main()
