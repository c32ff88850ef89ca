#!/usr/bin/env python3
"""Installing behind a proxy: the installer takes the system's proxy settings (here https_proxy)
for all three requests. Its vendor host is a name that only the proxy resolves, so nothing reaches
the vendor except through the proxy; a proxy that refuses gives the usual update-information
failure."""

import os

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, expected_registry


# Linux only: the proxied build of the program is made by the Linux build.
class ProxyTest(harness.OnLinux):
    def setUp(self):
        super().setUp()
        self.host = os.environ["KESTROVA_E2E_PROXIED_HOST"]
        self.vendor = f"{self.host}:{self.tools['port']}"

    def start_behind(self, proxy):
        self.screen.env.update(https_proxy=proxy.address)
        installer = self.installation.start(os.environ["KESTROVA_E2E_PROXIED_INSTALLER"])
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        return installer

    def start_proxy(self, *args):
        return harness.ProxyStub(self.processes, os.environ["KESTROVA_E2E_PROXY"], self.installation,
                                 ["--resolve", f"{self.host}=127.0.0.1", *args])

    def test_install_goes_through_the_proxy(self):
        # The package address names the vendor host too, so the download also needs the proxy.
        self.serve(self.installation.sample_package(), "--zip-url",
                   f"https://{self.vendor}/packages/{self.package_name}")
        proxy = self.start_proxy()
        self.start_behind(proxy)
        self.wait(self.installation.finished, 90, "the finished state behind the proxy")

        install_path = self.installation.default_install_path
        for key, values in expected_registry(install_path).items():
            self.assertEqual(self.installation.read_registry(key), values, f"registry key {key}")
        self.assertTrue((self.installation.default_install_dir / "Ostrelle.exe").exists(),
                        "the package did not arrive through the proxy")
        self.assertEqual(len(self.installation.events_received()), 1,
                         "the install event did not arrive through the proxy")
        requests = proxy.requests()
        self.assertIn(f"CONNECT {self.vendor} HTTP/1.1", requests)
        self.assertEqual([line for line in requests if line.split()[:2] != ["CONNECT", self.vendor]],
                         [], "the proxy was asked for something else")
        self.assertEqual(self.installation.message_boxes(), [], "a message box interrupted the install")

    def test_refusing_proxy_fails_the_update_information(self):
        self.serve(self.installation.sample_package())
        proxy = self.start_proxy("--refuse")
        installer = self.start_behind(proxy)

        box, said = self.installation.wait_box("错误", timeout=60)
        message, separator, detail = said["text"].partition("\r")
        self.assertEqual((said["kind"], message), ("critical", "获取更新信息错误，请联系客服！"))
        self.assertTrue(separator and detail, f"the box gives no detail: {said['text']!r}")
        self.assertIn(f"CONNECT {self.vendor} HTTP/1.1", proxy.requests())
        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(15), 0, "exit code after OK on the error box")
        self.assert_nothing_registered()


if __name__ == "__main__":
    harness.main()
