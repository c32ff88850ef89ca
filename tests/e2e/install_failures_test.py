#!/usr/bin/env python3
"""A failed install shows the error box with the worker's text; after OK the program ends with 0
and nothing is registered or left behind."""

import re

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON


class InstallFailures(harness.InstallerTestCase):
    def test_update_endpoint_answers_404(self):
        self.check_failure("update endpoint answers 404", "update:404",
                           "获取更新信息错误，请联系客服！", lambda detail: "Not Found" in detail)

    def test_package_is_an_html_page_not_a_zip(self):
        self.check_failure("package is not a zip", "package:html",
                           "解压文件失败，请联系客服！", lambda detail: detail == "安装包不是有效的压缩文件")

    def check_failure(self, name, fault, first_line, detail_fits):
        installation = self.installation
        self.serve(installation.sample_package(), "--fault", fault)
        installer = installation.start()
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)

        box, said = installation.wait_box("错误", timeout=60)
        self.save_screenshot("error", box)
        if installation.box_kind_seen:
            self.assertEqual(said["kind"], "critical", name)
            self.assertEqual(said["format"], "plain",
                             f"{name}: the server's text could show as rich text with links")
        # What failed, a line break (a carriage return), then the detail.
        message, *detail = re.split(r"\r\n?|\n", said["text"], maxsplit=1)
        self.assertTrue(message and detail and detail[0],
                        f"{name}: the box should say what failed, a CR, then the detail: {said['text']!r}")
        self.assertEqual(message, first_line, name)
        self.assertTrue(detail_fits(detail[0]), f"{name}: unexpected detail {detail[0]!r}")

        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(15), 0, f"{name}: exit code after OK on the error box")
        self.assertEqual(len(installation.message_boxes()), 1, f"{name}: more than the one error box")
        self.assert_nothing_registered()
        self.assert_no_package_left()
        self.assertEqual(installation.events_received(), [],
                         f"{name}: an install event was sent for a failed install")


class InstallFailuresOnLinux(InstallFailures, harness.OnLinux):
    pass


class InstallFailuresUnderWine(InstallFailures, harness.UnderWine):
    pass


if __name__ == "__main__":
    harness.main()
