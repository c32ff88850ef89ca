"""Runs the real installer the way a user meets it: its own X server, its own vendor stand-in over
HTTPS on loopback, and a sandbox that holds HOME, XDG_CONFIG_HOME, ProgramFiles and TMPDIR, so that
nothing outside it is touched (the single-instance marker included: Qt keys it under TMPDIR).

Windows are found by class or title with xdotool. The installer's own window is frameless and has no
title; inside it the widgets sit at fixed positions, so clicks there are window-relative.
"""

import configparser
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

INSTALLER_CLASS = "kestrova-installer"

# The window's size and the points below are logical pixels; on a scaled screen the window and
# every click scale with it. KESTROVA_E2E_SCALE=2 runs a test at 200 % (QT_SCALE_FACTOR).
SCALE = float(os.environ.get("KESTROVA_E2E_SCALE", "1"))
WINDOW_SIZE = (600, 426)

# Window-relative points inside the widgets: the install button (211,305), the agreement box
# (30,380), the button once finished (210,273), the close button (564,14).
INSTALL_BUTTON = (211 + 60, 305 + 20)
AGREEMENT_BOX = (30 + 8, 380 + 9)
OPEN_BUTTON = (210 + 60, 273 + 20)
CLOSE_BUTTON = (564 + 11, 14 + 11)

SINGLE_INSTANCE_KEY_FILE = ("qipc_sharedmemory_comnimbralpcsingleton" +
                            hashlib.sha1(b"com.nimbral.pc.singleton").hexdigest())

USER_KEY = r"HKEY_CURRENT_USER\Software\Kestrova"
UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"


class Failure(AssertionError):
    pass


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it gives something true; fails saying what the user was waiting for."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"after {timeout:g} s still waiting: {what}")
        time.sleep(interval)


def decode_qsettings_value(raw):
    """A value as QSettings' INI format writes it: optional quotes, backslash escapes."""
    raw = raw.strip()
    if len(raw) >= 2 and raw[0] == raw[-1] == '"':
        raw = raw[1:-1]
    escapes = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b",
               "f": "\f", "v": "\v", "'": "'", "?": "?", "0": "\0"}
    out, i = [], 0
    while i < len(raw):
        ch = raw[i]
        if ch == "\\" and i + 1 < len(raw):
            nxt = raw[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]{1,4}", raw[i + 2:])
                out.append(chr(int(digits.group(0), 16)))
                i += 2 + len(digits.group(0))
                continue
            out.append(escapes.get(nxt, nxt))
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


class Sandbox:
    """A temporary home for one installer run: every place it writes lies in here."""

    def __init__(self, root=None, keep=False):
        self.root = Path(root or tempfile.mkdtemp(prefix="kestrova-e2e-"))
        self.keep = keep
        self.home = self.root / "home"
        self.config = self.root / "config"
        self.program_files = self.root / "ProgramFiles"
        self.tmp = self.root / "tmp"
        self.runtime = self.root / "runtime"
        self.bin = self.root / "bin"
        self.packages = self.root / "packages"
        self.events = self.root / "events.jsonl"
        self.message_log = self.root / "message-boxes.jsonl"
        # A user's desktop folder exists; the installer does not make one.
        for folder in (self.home / "Desktop", self.config, self.program_files, self.tmp,
                       self.runtime, self.bin, self.packages):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        # Qt keys the single-instance marker by ftok() of this file in TMPDIR. A new file can reuse
        # the inode of one that went with an earlier sandbox whose killed installer left its marker,
        # and the start-up can only recognise a stale marker through an existing file: made up
        # front, it is there, as in a /tmp that keeps its files.
        (self.tmp / SINGLE_INSTANCE_KEY_FILE).touch()

    # The default install folder: "%ProgramFiles%" + "\Kestrova\".
    @property
    def default_install_path(self):
        return f"{self.program_files}\\Kestrova\\"

    @property
    def default_install_dir(self):
        return self.program_files / "Kestrova"

    @property
    def shortcut(self):
        return self.home / "Desktop" / "Zelvany.lnk"

    def env(self, display):
        # The proxy settings of whoever runs the tests stay out: a test that wants a proxy says so.
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "LD_PRELOAD"))
               and key.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config),
                   XDG_RUNTIME_DIR=str(self.runtime), ProgramFiles=str(self.program_files),
                   TMPDIR=str(self.tmp), DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return env

    def registry_file(self, key):
        return self.config / "registry" / (key.replace("\\", "/") + ".ini")

    def read_registry(self, key):
        """The values of a registry key, or None when the key was never written."""
        path = self.registry_file(key)
        if not path.exists():
            return None
        parser = configparser.RawConfigParser(strict=False, interpolation=None)
        parser.optionxform = str
        parser.read_string(path.read_text(encoding="utf-8"))
        if not parser.has_section("General"):
            return {}
        return {name: decode_qsettings_value(value) for name, value in parser.items("General")}

    def write_registry(self, key, values):
        path = self.registry_file(key)
        path.parent.mkdir(parents=True, exist_ok=True)
        lines = ["[General]"]
        for name, value in values.items():
            escaped = str(value).replace("\\", "\\\\").replace('"', '\\"')
            lines.append(f'{name}="{escaped}"')
        path.write_text("\n".join(lines) + "\n", encoding="utf-8")

    @staticmethod
    def complete_lines(path):
        """The lines another process has finished writing: a last line without its end may be
        half-written."""
        if not path.exists():
            return []
        return [line for line in path.read_text(encoding="utf-8").split("\n")[:-1] if line.strip()]

    def message_boxes(self):
        return [json.loads(line) for line in self.complete_lines(self.message_log)]

    def events_received(self):
        """The install-event bodies the stand-in received, one line each."""
        return [json.loads(line) for line in self.complete_lines(self.events)]

    def remove_single_instance_markers(self):
        """A killed installer leaves its System V marker behind, keyed by ftok() of a file in
        TMPDIR. Once that file is gone a new one can reuse the inode, meet the old marker and be
        refused as a second instance, so the markers go with the sandbox."""
        for path in self.tmp.glob("qipc_*"):
            info = path.stat()
            key = (ord("Q") << 24) | ((info.st_dev & 0xFF) << 16) | (info.st_ino & 0xFFFF)
            kind = "-M" if path.name.startswith("qipc_sharedmemory_") else "-S"
            subprocess.run(["ipcrm", kind, hex(key)], stderr=subprocess.DEVNULL, check=False)

    def remove(self):
        self.remove_single_instance_markers()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


class Processes:
    """Everything a session starts, stopped in reverse order however the session ends."""

    def __init__(self):
        self._started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self._started.append(process)
        return process

    def stop(self, process, grace=3.0):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def stop_all(self):
        while self._started:
            self.stop(self._started.pop())


class Screen:
    """An Xvfb display of its own (the server picks a free number) and xdotool on it.

    scale is the screen's scaling: by QT_SCALE_FACTOR for the program, or with scaled_by_dpi by
    the screen's own resolution (96 dpi x scale), which the program has to notice by itself."""

    def __init__(self, processes, sandbox, scale=SCALE, scaled_by_dpi=False):
        self.scale = scale
        # The program scales by the screen's resolution, as on Windows: 96 dpi is 100 %. Xvfb
        # keeps the screen's size in whole millimetres, so the side is chosen for an exact one
        # (960 pixels at 96 dpi are 254 mm); its own default of 100 dpi would make 104 %.
        dpi = 96 * scale if scaled_by_dpi else 96
        side = round(960 * scale)
        geometry = ["-screen", "0", f"{side}x{side}x24", "-dpi", f"{dpi:g}"]
        read_end, write_end = os.pipe()
        self.process = processes.start(
            # -noreset: a server that resets when its last client leaves (a killed installer)
            # refuses the next one for a moment.
            ["Xvfb", "-displayfd", str(write_end), *geometry, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start (no display number reported)")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.sandbox = sandbox
        self.env = sandbox.env(self.display)
        if scale != 1 and not scaled_by_dpi:
            self.env["QT_SCALE_FACTOR"] = f"{scale:g}"

    def device_pixels(self, point):
        """A window-relative point in logical pixels, in the screen's pixels."""
        return tuple(round(coordinate * self.scale) for coordinate in point)

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True, timeout=20)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def visible_windows(self, *, window_class=None, title=None):
        query = ["--class", window_class] if window_class else ["--name", f"^{re.escape(title)}$"]
        output = self.xdotool("search", "--onlyvisible", *query, check=False)
        return [int(line) for line in output.split()]

    def wait_window(self, timeout, *, window_class=None, title=None):
        what = f"a window of class {window_class}" if window_class else f"a window titled {title!r}"
        windows = wait_until(lambda: self.visible_windows(window_class=window_class, title=title),
                             timeout, what)
        return windows[-1]

    def wait_no_window(self, timeout, *, window_class=None, title=None):
        what = f"the window {window_class or title!r} to go"
        wait_until(lambda: not self.visible_windows(window_class=window_class, title=title),
                   timeout, what)

    # The X window class of the program's windows.
    installer_class = INSTALLER_CLASS

    def installer_window(self, timeout=15):
        # Message boxes share the program's class; the main window is the 600 x 426 one, in the
        # screen's pixels.
        size = self.device_pixels(WINDOW_SIZE)

        def find():
            for window in self.visible_windows(window_class=self.installer_class):
                if self.size(window) == size:
                    return window
            return None
        try:
            return wait_until(find, timeout, "the installer window to show")
        except Failure as failure:
            log = self.sandbox.root / "installer.log"
            said = log.read_text(errors="replace")[-2000:] if log.exists() else ""
            raise Failure(f"{failure}; message boxes shown instead: {self.sandbox.message_boxes()}; "
                          f"the program said: {said!r}") from None

    def size(self, window):
        output = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        fields = dict(line.split("=", 1) for line in output.split() if "=" in line)
        return int(fields.get("WIDTH", 0)), int(fields.get("HEIGHT", 0))

    def click(self, window, point):
        x, y = self.device_pixels(point)
        self.xdotool("mousemove", "--window", window, x, y, "click", "1")

    def press(self, window, keys):
        self.xdotool("windowfocus", "--sync", window, "key", "--clearmodifiers", keys)

    def screenshot(self, path, window=None):
        target = str(window) if window else "root"
        subprocess.run(["/usr/bin/import", "-display", self.display, "-window", target, "-depth", "8",
                        str(path)], check=True, timeout=30, env=self.env)


def start_logged(processes, args, log, listening, timeout):
    """Starts a stand-in whose output goes to the file log and waits for the line that says it
    listens; returns the process and that line's match, or None when none came in time."""
    process = processes.start(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    found = threading.Event()
    matched = []

    def pump():
        with process.stdout, open(log, "w", encoding="utf-8") as out:
            for line in process.stdout:
                out.write(line)
                out.flush()
                match = listening.search(line)
                if match and not found.is_set():
                    matched.append(match)
                    found.set()

    threading.Thread(target=pump, daemon=True).start()
    return process, (matched[0] if found.wait(timeout) else None)


class VendorStub:
    """kestrova-vendor-stub on the port compiled into the installer."""

    LISTENING = re.compile(r"listening on (https://127\.0\.0\.1:(\d+))")

    def __init__(self, processes, executable, sandbox, port, extra_args=(), timeout=20):
        self.log = sandbox.root / "vendor-stub.log"
        args = [executable, "--port", str(port), "--packages", str(sandbox.packages),
                "--events", str(sandbox.events), *extra_args]
        self.process, match = start_logged(processes, args, self.log, self.LISTENING, timeout)
        if not match:
            raise Failure(f"the vendor stand-in did not report listening on port {port} "
                          f"(port busy?); its output: {self.log.read_text() if self.log.exists() else ''}")
        self.origin = match.group(1)


class ProxyStub:
    """kestrova-proxy-stub on a free loopback port; requests() are the request lines it received,
    such as "CONNECT vendor.kestrova.test:47631 HTTP/1.1"."""

    LISTENING = re.compile(r"listening on (http://127\.0\.0\.1:\d+)")

    def __init__(self, processes, executable, sandbox, extra_args=(), timeout=20):
        self.log = sandbox.root / "proxy.log"
        self.process, match = start_logged(processes, [executable, *extra_args], self.log,
                                           self.LISTENING, timeout)
        if not match:
            raise Failure("the proxy stand-in did not report listening")
        self.address = match.group(1)

    def requests(self):
        return [line for line in Sandbox.complete_lines(self.log)
                if not self.LISTENING.search(line)]


class Installer:
    """One run of the installer program, copied into the sandbox: it saves the package it
    downloads beside its own executable."""

    def __init__(self, processes, executable, sandbox, screen, probe=None):
        # Under its release name, which is also its window class.
        self.executable = sandbox.bin / INSTALLER_CLASS
        if not self.executable.exists():
            shutil.copy2(executable, self.executable)
        env = dict(screen.env)
        if probe:
            env.update(LD_PRELOAD=str(probe), KESTROVA_E2E_MESSAGE_LOG=str(sandbox.message_log))
        with open(sandbox.root / "installer.log", "ab") as output:
            self.process = processes.start([str(self.executable)], env=env, cwd=sandbox.root,
                                           stdout=output, stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.process.pid

    def exit_code(self, timeout):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the installer was still running {timeout:g} s later") from None
        return code - 256 if code > 127 else code


def finished(sandbox):
    """The finished state ends by writing the registry: the uninstall entry, then the per-user key,
    whose file is flushed last (it may hold values from an earlier install before that)."""
    uninstall, user = sandbox.registry_file(UNINSTALL_KEY), sandbox.registry_file(USER_KEY)
    try:
        return user.stat().st_mtime_ns >= uninstall.stat().st_mtime_ns
    except FileNotFoundError:
        return False


def expected_registry(install_path):
    return {
        USER_KEY: {"path": install_path, "pchannl": "tervola"},
        UNINSTALL_KEY: {
            "DisplayIcon": install_path + "Ostrelle.exe",
            "DisplayName": "Zelvany",
            "DisplayVersion": "v2.0",
            "NoModify": "1",
            "NoRepair": "1",
            "Publisher": "Kestrova",
            "UninstallString":
                '"' + install_path.replace("//", "\\").replace("/", "\\") + 'uninstall.exe"',
            "InstallLocation": install_path.replace("//", "\\").replace("/", "\\"),
        },
    }


def tools_from_environment():
    """Paths that ctest hands over: the test build of the installer, the stand-in, the probe."""
    names = {"installer": "KESTROVA_E2E_INSTALLER", "stub": "KESTROVA_E2E_STUB",
             "probe": "KESTROVA_E2E_PROBE", "port": "KESTROVA_E2E_PORT",
             "maker": "KESTROVA_E2E_PACKAGE_MAKER"}
    missing = [var for var in names.values() if not os.environ.get(var)]
    if missing:
        raise SystemExit(f"set by ctest: {', '.join(missing)}")
    return {key: os.environ[var] for key, var in names.items()}


def make_package(maker, path, payload_mb=1, version="2.0.0"):
    subprocess.run([maker, str(path), "--payload-mb", str(payload_mb), "--version", version],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    return path


class ServesPackages:
    """serve() for a test case that has tools, a sandbox and processes: the stand-in on the port
    compiled into the installer."""

    package_name = "Kestrova_2.0.0.zip"

    def serve(self, package=None, *stub_args):
        """Starts the stand-in; package is a file to serve as the client package."""
        args = list(stub_args)
        if package is not None:
            shutil.copy(package, self.sandbox.packages / self.package_name)
            args += ["--package", self.package_name]
        self.stub = VendorStub(self.processes, self.tools["stub"], self.sandbox,
                               self.tools["port"], args)
        return self.stub


class InstallerTestCase(ServesPackages, unittest.TestCase):
    """A fresh sandbox, X server and stand-in for every test; all stopped and removed after it.
    KESTROVA_E2E_KEEP=1 keeps the sandbox for a look afterwards."""

    def setUp(self):
        self.tools = tools_from_environment()
        self.sandbox = Sandbox(keep=os.environ.get("KESTROVA_E2E_KEEP") == "1")
        self.processes = Processes()
        self.addCleanup(self.sandbox.remove)
        self.addCleanup(self.processes.stop_all)
        if self.sandbox.keep:
            print(f"sandbox kept: {self.sandbox.root}")
        self.screen = Screen(self.processes, self.sandbox)
        self.boxes_seen = 0

    def sample_package(self, payload_mb=1, version="2.0.0"):
        return make_package(self.tools["maker"], self.sandbox.root / f"sample-{version}.zip",
                            payload_mb, version)

    def start_installer(self, executable=None):
        return Installer(self.processes, executable or self.tools["installer"], self.sandbox,
                         self.screen, probe=self.tools["probe"])

    def wait_box(self, title, timeout=30):
        """The next message box titled so (one not returned before), and what it was asked to say."""
        def next_box():
            boxes = self.sandbox.message_boxes()
            for number in range(self.boxes_seen, len(boxes)):
                if boxes[number]["title"] == title:
                    self.boxes_seen = number + 1
                    return boxes[number]
            return None

        said = wait_until(next_box, timeout, f"a message box titled {title!r}")
        return self.screen.wait_window(10, title=title), said

    def assert_nothing_registered(self):
        self.assertIsNone(self.sandbox.read_registry(USER_KEY),
                          "the per-user key was written although nothing was installed")
        self.assertIsNone(self.sandbox.read_registry(UNINSTALL_KEY),
                          "an uninstall entry was written although nothing was installed")
        self.assertFalse(os.path.lexists(self.sandbox.shortcut),
                         "a desktop shortcut was made although nothing was installed")

    def assert_no_package_left(self):
        left = [p.name for p in self.sandbox.bin.iterdir() if p.name != INSTALLER_CLASS]
        self.assertEqual(left, [], "the downloaded package was left beside the installer")


def main():
    unittest.main(verbosity=2)
