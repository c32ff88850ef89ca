#!/usr/bin/env python3
"""A release build (no CA of its own, only the system's roots) meets a root certificate planted in
one of the Unix folders that OpenSSL-based programs search for roots. On Windows such a folder
("/opt/openssl/certs/") names one on the current drive, where any user may create it; the program
must take roots from the system store only, so the stand-in's CA planted there gives the
update-information error box, and nothing is installed or reported.

Under Wine a path that starts with "/" is a Linux path. The test plants the CA in a private mount
namespace of the Wine processes (a temporary file system over /opt that only they see), so nothing
is written outside the test's own folder and nothing is left behind.
"""

import os
import shlex
import subprocess

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, from_environment

PLANT_FOLDER = "/opt/openssl/certs"


# Windows only: on Linux these folders are the system's own, which only an administrator writes.
class PlantedRootUnderWine(harness.UnderWine):
    def setUp(self):
        super().setUp()
        ca_file = from_environment("KESTROVA_E2E_CA")
        # OpenSSL looks a root up in such a folder by the hash of its subject name.
        subject_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca_file],
                                      check=True, capture_output=True, text=True).stdout.strip()
        planted = f"{PLANT_FOLDER}/{subject_hash}.0"
        self.installation.wine = self.planting_wine(ca_file, planted)

    def planting_wine(self, ca_file, planted):
        """Wine in a mount namespace of its own in which the CA lies at `planted`."""
        plant = (f"mount -t tmpfs -o mode=0755 kestrova-planted /opt"
                 f" && mkdir -p {shlex.quote(os.path.dirname(planted))}"
                 f" && cp {shlex.quote(ca_file)} {shlex.quote(planted)}"
                 # Wine itself runs without the namespace's capabilities, as the user it is.
                 ' && exec setpriv --inh-caps=-all --ambient-caps=-all "$@"')
        root = self.installation.root
        namespace = root / "with-planted-root"
        namespace.write_text(
            "#!/bin/sh\n"
            "exec unshare --map-current-user --keep-caps --mount --propagation private"
            f" sh -c {shlex.quote(plant)} sh " '"$@"\n')
        probe = subprocess.run(["sh", str(namespace), "test", "-f", planted],
                               capture_output=True, text=True)
        self.assertEqual(probe.returncode, 0,
                         f"no root could be planted in a private mount namespace: {probe.stderr}")
        wine = root / "wine-with-planted-root"
        wine.write_text(f"#!/bin/sh\nexec sh {shlex.quote(str(namespace))} "
                        f"{shlex.quote(self.installation.wine)} " '"$@"\n')
        wine.chmod(0o755)
        return str(wine)

    def test_root_planted_in_a_unix_folder_is_not_trusted(self):
        installation = self.installation
        self.serve(installation.sample_package())
        installer = installation.start(from_environment("KESTROVA_E2E_RELEASE_TRUST_INSTALLER"))
        window = self.screen.installer_window()
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)

        box, said = installation.wait_box("错误")
        message, _, detail = said["text"].replace("\r", "\n").partition("\n")
        self.assertEqual(message.strip(), "获取更新信息错误，请联系客服！",
                         f"a planted root certificate was trusted: {said}")
        # The handshake took place and failed on trust, not on the connection: Qt names a refused
        # chain "SSL handshake failed" (or the certificate error itself).
        self.assertRegex(detail, "(?i)SSL handshake failed|certificate|issuer",
                         f"the box does not say the vendor's certificate was refused: {said}")

        self.screen.press(box, "Return")
        self.assertEqual(installer.exit_code(30), 0, "exit code after OK on the error box")
        self.assert_nothing_registered()
        self.assert_no_package_left()
        self.assertEqual(installation.events_received(), [],
                         "an install event was sent over a connection trusted by a planted root")


if __name__ == "__main__":
    harness.main()
