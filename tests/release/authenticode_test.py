#!/usr/bin/env python3
"""Authenticode signing of the stripped release program, as scripts/package-windows does it, with a
code-signing certificate that a throw-away CA issues at test time: the signature verifies against
that CA with a SHA-256 digest and the product's name and address; one changed byte breaks it;
taking the signature off gives back the unsigned program byte for byte, which is how anyone
compares a signed release with a program they built themselves; and with a timestamp server named
(a local RFC 3161 server answering with openssl ts), the signature carries its timestamp.

Usage: authenticode_test.py PROGRAM.exe
"""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PRODUCT_URL = "https://www.zelvany.example"


def osslsigncode(*args):
    return subprocess.run(["osslsigncode", *map(str, args)], capture_output=True, text=True)


TSA_CONFIG = """
[tsa]
default_tsa = throw_away
[throw_away]
serial = {folder}/serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
certs = {folder}/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256
ordering = yes
ess_cert_id_alg = sha256
"""


class TimestampServer(http.server.ThreadingHTTPServer):
    """An RFC 3161 timestamping authority on loopback: each query is answered by openssl ts."""

    def __init__(self, credentials):
        self.credentials = credentials
        (credentials / "serial").write_text("01\n")
        (credentials / "tsa.cnf").write_text(TSA_CONFIG.format(folder=credentials))
        super().__init__(("127.0.0.1", 0), TimestampHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        folder = self.server.credentials
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", folder / "tsa.cnf",
                                "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                               input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *args):
        pass


class AuthenticodeTest(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kestrova-authenticode-"))
        cls.credentials = cls.folder / "credentials"
        subprocess.run([ROOT / "scripts/make-test-codesign-cert", cls.credentials], check=True)
        cls.unsigned = cls.folder / "unsigned.exe"
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", cls.unsigned, cls.program], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def signed_with(self, name, environment):
        program = self.folder / f"{name}.exe"
        shutil.copyfile(self.unsigned, program)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("KESTROVA_SIGN_")}
        env.update(environment)
        result = subprocess.run([ROOT / "scripts/sign-windows-program", program, PRODUCT_URL],
                                env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, f"{name}: signing failed: {result.stderr}")
        return program

    def verify(self, program):
        ca = self.credentials / "ca.pem"
        return osslsigncode("verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", program)

    def test_signed_program_verifies_and_a_changed_byte_does_not(self):
        credentials = self.credentials
        password = (credentials / "signer.p12.password").read_text().strip()
        cases = {
            "pem": {"KESTROVA_SIGN_CERT": str(credentials / "signer.pem"),
                    "KESTROVA_SIGN_KEY": str(credentials / "signer.key")},
            "pkcs12": {"KESTROVA_SIGN_PKCS12": str(credentials / "signer.p12"),
                       "KESTROVA_SIGN_PASSWORD": password},
        }
        for name, environment in cases.items():
            with self.subTest(name):
                program = self.signed_with(name, environment)
                verified = self.verify(program)
                self.assertEqual(verified.returncode, 0,
                                 f"{name}: the signature does not verify: {verified.stdout}")
                for said in ("Message digest algorithm  : SHA256", "Text description: Zelvany",
                             f"URL description: {PRODUCT_URL}", "Subject: /O=Kestrova/CN="):
                    self.assertIn(said, verified.stdout, f"{name}: the signature lacks it")

                unsigned = self.folder / f"{name}-unsigned.exe"
                removed = osslsigncode("remove-signature", "-in", program, "-out", unsigned)
                self.assertEqual(removed.returncode, 0, removed.stderr)
                self.assertEqual(unsigned.read_bytes(), self.unsigned.read_bytes(),
                                 f"{name}: without its signature the program is not the one built")

                # One byte of code changed: Windows would call the publisher unknown.
                data = bytearray(program.read_bytes())
                data[len(self.unsigned.read_bytes()) // 2] ^= 0x01
                tampered = self.folder / f"{name}-tampered.exe"
                tampered.write_bytes(data)
                self.assertNotEqual(self.verify(tampered).returncode, 0,
                                    f"{name}: a changed program still verifies")

    def test_timestamp_from_the_named_server(self):
        server = TimestampServer(self.credentials)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        program = self.signed_with("timestamped", {
            "KESTROVA_SIGN_CERT": str(self.credentials / "signer.pem"),
            "KESTROVA_SIGN_KEY": str(self.credentials / "signer.key"),
            "KESTROVA_SIGN_TIMESTAMP_URL": server.url})
        verified = self.verify(program)
        self.assertEqual(verified.returncode, 0, f"the signature does not verify: {verified.stdout}")
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout,
                      "the signature carries no timestamp from the named server")
        self.assertIn("Kestrova throw-away timestamping authority", verified.stdout)

    def test_wrong_password_signs_nothing(self):
        program = self.folder / "wrong-password.exe"
        shutil.copyfile(self.unsigned, program)
        env = {**os.environ, "KESTROVA_SIGN_PKCS12": str(self.credentials / "signer.p12"),
               "KESTROVA_SIGN_PASSWORD": "not-the-password"}
        result = subprocess.run([ROOT / "scripts/sign-windows-program", program, PRODUCT_URL],
                                env=env, capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0, "signing with a wrong password succeeded")
        self.assertEqual(program.read_bytes(), self.unsigned.read_bytes(),
                         "a failed signing changed the program")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    AuthenticodeTest.program = Path(sys.argv.pop(1))
    unittest.main(verbosity=2)
