"""Runs the Windows program under Wine the way a user meets it: a fresh Wine prefix, its own X
server, the vendor stand-in running natively on loopback, and a sandbox folder that holds the prefix
and HOME, so that nothing outside it is touched.

Everything is asserted from outside the program: files in the prefix's drive C:, registry values
read back with Wine's own `reg query`, the .lnk file's bytes, the sample client's marker, and what
a message box says, copied with Ctrl+C (a Qt message box on Windows puts its title, text and
buttons on the clipboard) and read from the X clipboard.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path, PureWindowsPath

import harness
from harness import (UNINSTALL_KEY, USER_KEY, Failure, Processes, expected_registry,
                     wait_until)

INSTALLER_EXE = "kestrova-installer.exe"
# Wine names an X window's class after the program file.
INSTALLER_CLASS = INSTALLER_EXE

DEFAULT_INSTALL_PATH = "C:\\Program Files\\Kestrova\\"


def from_environment(name):
    value = os.environ.get(name)
    if not value:
        raise SystemExit(f"set by ctest or scripts/test-windows: {name}")
    return value


def copy_prefix(template, prefix):
    """A new prefix as good as a fresh one, in a moment: the template's files hard-linked, but its
    registry files copied, since Wine rewrites those in place and would change the template too."""
    subprocess.run(["cp", "-al", str(template), str(prefix)], check=True)
    for registry in Path(prefix).glob("*.reg"):
        data = registry.read_bytes()
        registry.unlink()
        registry.write_bytes(data)


class WineSandbox:
    """A temporary folder for one test: the Wine prefix (a hard-linked copy of the template, which
    is as good as a new one), HOME, the folder the installer is started from, the stand-in's files."""

    def __init__(self):
        self.keep = os.environ.get("KESTROVA_E2E_KEEP") == "1"
        self.root = Path(tempfile.mkdtemp(prefix="kestrova-wine-e2e-"))
        self.home = self.root / "home"
        self.prefix = self.root / "prefix"
        self.downloads = self.root / "Downloads"
        self.packages = self.root / "packages"
        self.events = self.root / "events.jsonl"
        for folder in (self.home, self.downloads, self.packages):
            folder.mkdir(parents=True)
        copy_prefix(from_environment("KESTROVA_WINE_TEMPLATE"), self.prefix)
        # The profile of the user Wine runs as; "Public" is the profile all users share, and the
        # order in which a folder lists the two is the file system's.
        self.user_folder = next(desktop.parent
                                for desktop in (self.prefix / "drive_c" / "users").glob("*/Desktop")
                                if desktop.parent.name != "Public")
        # The template's Desktop and the other shell folders link to the home of whoever made it:
        # a folder of the prefix's own keeps the shortcut in here.
        for name in ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"):
            link = self.user_folder / name
            if link.is_symlink():
                link.unlink()
                link.mkdir()

    @property
    def drive_c(self):
        return self.prefix / "drive_c"

    def unix_path(self, windows_path):
        """Where a C:\\ path of the prefix lies on this machine."""
        parts = PureWindowsPath(windows_path).parts
        if not parts or parts[0].upper() != "C:\\":
            raise ValueError(f"not a path on drive C: {windows_path}")
        return self.drive_c.joinpath(*parts[1:])

    @staticmethod
    def windows_path(unix_path):
        """The Z: path under which a Windows program sees a file of this machine."""
        return "Z:" + str(unix_path).replace("/", "\\")

    @property
    def default_install_dir(self):
        return self.unix_path(DEFAULT_INSTALL_PATH)

    @property
    def shortcut(self):
        return self.user_folder / "Desktop" / "Zelvany.lnk"

    def env(self, display):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "LD_PRELOAD", "WINE"))
               and key.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env.update(HOME=str(self.home), WINEPREFIX=str(self.prefix), DISPLAY=display,
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        return env

    def message_boxes(self):
        # What a box says is read from the clipboard when a test asks (WineScreen.box_text).
        return []

    def events_received(self):
        return harness.Sandbox.events_received(self)

    @staticmethod
    def complete_lines(path):
        return harness.Sandbox.complete_lines(path)

    def remove(self):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


class WineScreen(harness.Screen):
    """The X server of one test, with the Wine programs' windows on it."""

    installer_class = INSTALLER_CLASS

    def installer_window(self, timeout=60):
        # Wine starts more slowly than a native program.
        return super().installer_window(timeout)

    def box_text(self, box):
        """What a message box says: Ctrl+C copies it, the X clipboard hands it over."""
        def copied():
            self.press(box, "ctrl+c")
            result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                    capture_output=True, text=True, timeout=10)
            return result.stdout if "-----" in result.stdout else None
        text = wait_until(copied, 20, "the message box's text on the clipboard", interval=0.5)
        return parse_copied_box(text)


def parse_copied_box(text):
    """Title, message and buttons of a message box copied with Ctrl+C: the parts between its
    separator lines."""
    parts = [part.strip("\r\n") for part in re.split(r"-{10,}\r?\n?", text.replace("\r\n", "\n"))]
    parts = [part for part in parts if part]
    if len(parts) < 2:
        raise Failure(f"not a copied message box: {text!r}")
    return {"title": parts[0], "text": parts[1], "buttons": parts[-1]}


class Wine:
    """Wine commands in the sandbox's prefix."""

    def __init__(self, sandbox, screen):
        self.wine = from_environment("KESTROVA_WINE")
        self.wineserver = from_environment("KESTROVA_WINESERVER")
        self.sandbox = sandbox
        self.env = screen.env

    def run(self, *args, timeout=60, check=True):
        result = subprocess.run([self.wine, *map(str, args)], env=self.env, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(map(str, args))} ended with {result.returncode}: "
                          f"{result.stderr.decode(errors='replace')[-500:]}")
        return result

    def start(self, processes, program, *args, cwd=None, output=None):
        return processes.start([self.wine, str(program), *map(str, args)], env=self.env,
                               cwd=cwd or self.sandbox.root, stdout=output or subprocess.DEVNULL,
                               stderr=subprocess.STDOUT)

    def read_registry(self, key, timeout=60):
        """A key's string and number values as `reg query` prints them, or None without the key."""
        result = self.run("reg", "query", key, timeout=timeout, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            match = re.match(r"^\s{4}(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
            if match:
                name, kind, data = match.groups()
                values[name] = str(int(data, 16)) if kind == "REG_DWORD" else data
        return values

    def add_registry_value(self, key, name, data):
        self.run("reg", "add", key, "/v", name, "/d", data, "/f")

    def stop(self):
        subprocess.run([self.wineserver, "-k"], env=self.env, capture_output=True, timeout=60,
                       check=False)


def shortcut_target(lnk):
    """The local path a shell link leads to, read off its link-info block (or None)."""
    data = lnk.read_bytes()
    if data[:4] != b"\x4c\x00\x00\x00" or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        return None
    flags = int.from_bytes(data[20:24], "little")
    offset = 76
    if flags & 0x01:  # an item-id list comes first
        offset += 2 + int.from_bytes(data[offset:offset + 2], "little")
    if not flags & 0x02:  # no link-info block
        return None
    info = data[offset:]
    if int.from_bytes(info[8:12], "little") & 0x01 == 0:  # no local base path
        return None
    header_size = int.from_bytes(info[4:8], "little")
    if header_size >= 0x24:  # the Unicode form
        start = int.from_bytes(info[28:32], "little")
        end = start
        while info[end:end + 2] != b"\0\0":
            end += 2
        return info[start:end].decode("utf-16-le")
    start = int.from_bytes(info[16:20], "little")
    return info[start:info.index(b"\0", start)].decode("mbcs" if os.name == "nt" else "latin-1")


class WineInstallerTestCase(harness.ServesPackages, unittest.TestCase):
    """A fresh prefix, X server and stand-in for every test, all stopped and removed after it.
    KESTROVA_E2E_KEEP=1 keeps the sandbox for a look afterwards."""

    # The display's scaling (Wine's LogPixels is 96 x scale).
    scale = 1

    def setUp(self):
        self.tools = {key: from_environment(var) for key, var in (
            ("installer", "KESTROVA_E2E_INSTALLER"), ("client", "KESTROVA_E2E_CLIENT"),
            ("stub", "KESTROVA_E2E_STUB"), ("port", "KESTROVA_E2E_PORT"),
            ("maker", "KESTROVA_E2E_PACKAGE_MAKER"))}
        self.sandbox = WineSandbox()
        self.processes = Processes()
        self.addCleanup(self.sandbox.remove)
        self.addCleanup(self.processes.stop_all)
        if self.sandbox.keep:
            print(f"sandbox kept: {self.sandbox.root}")
        self.screen = WineScreen(self.processes, self.sandbox, scale=self.scale, scaled_by_dpi=True)
        self.wine = Wine(self.sandbox, self.screen)
        self.addCleanup(self.wine.stop)
        if self.scale != 1:
            self.wine.run("reg", "add", r"HKEY_CURRENT_USER\Control Panel\Desktop", "/v",
                          "LogPixels", "/t", "REG_DWORD", "/d", str(round(96 * self.scale)), "/f")
        # Under its release name, in the folder a user starts it from: the package lands beside it.
        self.installer_exe = self.sandbox.downloads / INSTALLER_EXE
        shutil.copy2(self.tools["installer"], self.installer_exe)

    def sample_package(self, payload_mb=1, version="2.0.0"):
        path = self.sandbox.root / f"sample-{version}.zip"
        subprocess.run([self.tools["maker"], str(path), "--payload-mb", str(payload_mb),
                        "--version", version, "--client", self.tools["client"]],
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        return path

    def start_installer(self, *args, env=None):
        log = open(self.sandbox.root / "installer.log", "ab")
        self.addCleanup(log.close)
        return self.processes.start(
            [self.wine.wine, str(self.installer_exe), *args], env={**self.screen.env, **(env or {})},
            cwd=self.sandbox.downloads, stdout=log, stderr=subprocess.STDOUT)

    def exit_code(self, process, timeout):
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the installer was still running {timeout:g} s later") from None
        return code - 256 if code > 127 else code

    def wait_box(self, title, timeout=60):
        box = self.screen.wait_window(timeout, title=title)
        return box, self.screen.box_text(box)

    def finished(self):
        """The finished state ends by writing the registry: the per-user key, then the uninstall
        entry, its command last (Windows' registry takes each value as it is set)."""
        # Each look starts a Wine process, and on a loaded machine one of them now and then waits
        # a minute or more for a busy wineserver: such a look tells nothing yet, the next may.
        try:
            user = self.wine.read_registry(USER_KEY, timeout=20) or {}
            uninstall = self.wine.read_registry(UNINSTALL_KEY, timeout=20) or {}
        except subprocess.TimeoutExpired:
            return False
        return user.get("pchannl") == "tervola" and "UninstallString" in uninstall

    def wait_finished(self, what, timeout=180):
        """Waits for the finished state, looking once a second: a look costs a Wine process."""
        wait_until(self.finished, timeout, what, interval=1)

    def assert_nothing_registered(self):
        # Reading the per-user key at start goes through QSettings, which on Windows opens it with
        # write access and so creates it, empty: no value may be in it.
        self.assertFalse(self.wine.read_registry(USER_KEY),
                         "the per-user key was written although nothing was installed")
        self.assertIsNone(self.wine.read_registry(UNINSTALL_KEY),
                          "an uninstall entry was written although nothing was installed")
        self.assertFalse(self.sandbox.shortcut.exists(),
                         "a desktop shortcut was made although nothing was installed")

    def assert_no_package_left(self):
        left = [p.name for p in self.sandbox.downloads.iterdir() if p.name != INSTALLER_EXE]
        self.assertEqual(left, [], "the downloaded package was left beside the installer")

    def save_screenshot(self, name, window=None):
        """Into KESTROVA_E2E_SCREENSHOTS when set (scripts/screenshots-windows sets it)."""
        folder = os.environ.get("KESTROVA_E2E_SCREENSHOTS")
        if folder:
            self.screen.screenshot(Path(folder) / name, window)


def main():
    unittest.main(verbosity=2)
