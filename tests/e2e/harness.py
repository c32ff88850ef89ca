"""End-to-end flows: the real installer driven by clicks on an X server of its own, against its own
vendor stand-in over HTTPS on loopback, everything it writes kept inside one sandbox folder.

A flow is written once, against `Installation` (where the program is installed and registered, how
it is started and what its boxes say), and runs on two systems: the Linux program natively
(linux_installation.py) and the Windows program under Wine (wine_installation.py). ctest runs each
flow's file once per build; KESTROVA_E2E_SYSTEM says which system's cases it runs.

Adding a flow:
  1. a file `<flow>_test.py` with one class deriving from `InstallerTestCase` whose tests use
     self.installation, self.screen and self.serve() only, never a system's own paths or tools;
  2. beside it one thin subclass per system it runs on:
         class FreshInstallOnLinux(FreshInstall, harness.OnLinux): pass
         class FreshInstallUnderWine(FreshInstall, harness.UnderWine): pass
     ending with `if __name__ == "__main__": harness.main()`;
  3. its name in the system's list of flows: CMakeLists.txt for Linux, wine_e2e.cmake for Wine.
Where Wine behaves unlike Windows, the difference is a named expectation on WineInstallation (a
class attribute with its reason) that the flow asserts either way: never skip a check because a
file happens to be missing.

Windows are found by class or title with xdotool. The installer's own window is frameless and has no
title; inside it the widgets sit at fixed positions, so clicks there are window-relative.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
import zipfile

# The window's size and the points below are logical pixels; on a scaled screen the window and
# every click scale with it. KESTROVA_E2E_SCALE=2 runs a test at 200 % (on Linux by
# QT_SCALE_FACTOR, under Wine by the display's resolution).
SCALE = float(os.environ.get("KESTROVA_E2E_SCALE", "1"))
WINDOW_SIZE = (600, 426)

# Window-relative points inside the widgets: the install button (211,305), the agreement box
# (30,380), the button once finished (210,273), the close button (564,14).
INSTALL_BUTTON = (211 + 60, 305 + 20)
AGREEMENT_BOX = (30 + 8, 380 + 9)
OPEN_BUTTON = (210 + 60, 273 + 20)
CLOSE_BUTTON = (564 + 11, 14 + 11)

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


def from_environment(name):
    value = os.environ.get(name)
    if not value:
        raise SystemExit(f"set by ctest: {name}")
    return value


def complete_lines(path):
    """The lines another process has finished writing: a last line without its end may be
    half-written."""
    if not path.exists():
        return []
    return [line for line in path.read_text(encoding="utf-8").split("\n")[:-1] if line.strip()]


class Processes:
    """Everything a session starts, stopped in reverse order however the session ends."""

    def __init__(self):
        self._started = []
        self._stoppers = []

    def on_stop(self, stopper):
        """stopper() ends what runs beyond the processes started here (a Wine server): called
        first when everything stops."""
        self._stoppers.append(stopper)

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
        while self._stoppers:
            self._stoppers.pop()()
        while self._started:
            self.stop(self._started.pop())


class Screen:
    """An Xvfb display of its own (the server picks a free number) and xdotool on it.

    scale is the screen's scaling: by QT_SCALE_FACTOR for the program, or with scaled_by_dpi by
    the screen's own resolution (96 dpi x scale), which the program has to notice by itself."""

    def __init__(self, processes, installation, scale=SCALE, scaled_by_dpi=False):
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
        self.installation = installation
        self.env = installation.env(self.display)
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
                             timeout * self.installation.slowness, what)
        return windows[-1]

    def wait_no_window(self, timeout, *, window_class=None, title=None):
        what = f"the window {window_class or title!r} to go"
        wait_until(lambda: not self.visible_windows(window_class=window_class, title=title),
                   timeout * self.installation.slowness, what)

    def installer_window(self, timeout=15):
        # Message boxes share the program's class; the main window is the 600 x 426 one, in the
        # screen's pixels.
        size = self.device_pixels(WINDOW_SIZE)

        def find():
            for window in self.visible_windows(window_class=self.installation.installer_class):
                if self.size(window) == size:
                    return window
            return None
        try:
            return wait_until(find, timeout * self.installation.slowness,
                              "the installer window to show")
        except Failure as failure:
            log = self.installation.root / "installer.log"
            said = log.read_text(errors="replace")[-2000:] if log.exists() else ""
            raise Failure(f"{failure}; message boxes shown instead: "
                          f"{self.installation.message_boxes()}; the program said: {said!r}") from None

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

    def __init__(self, processes, executable, installation, port, extra_args=(), timeout=20):
        self.log = installation.root / "vendor-stub.log"
        args = [executable, "--port", str(port), "--packages", str(installation.packages),
                "--events", str(installation.events), *extra_args]
        self.process, match = start_logged(processes, args, self.log, self.LISTENING, timeout)
        if not match:
            raise Failure(f"the vendor stand-in did not report listening on port {port} "
                          f"(port busy?); its output: {self.log.read_text() if self.log.exists() else ''}")
        self.origin = match.group(1)


class ProxyStub:
    """kestrova-proxy-stub on a free loopback port; requests() are the request lines it received,
    such as "CONNECT vendor.kestrova.test:47631 HTTP/1.1"."""

    LISTENING = re.compile(r"listening on (http://127\.0\.0\.1:\d+)")

    def __init__(self, processes, executable, installation, extra_args=(), timeout=20):
        self.log = installation.root / "proxy.log"
        self.process, match = start_logged(processes, [executable, *extra_args], self.log,
                                           self.LISTENING, timeout)
        if not match:
            raise Failure("the proxy stand-in did not report listening")
        self.address = match.group(1)

    def requests(self):
        return [line for line in complete_lines(self.log)
                if not self.LISTENING.search(line)]


class Installation:
    """One system's installation of the program, seen from outside: where it installs and
    registers, how it is started and how its message boxes read. Every place it writes lies in
    root, which goes when the test ends (KESTROVA_E2E_KEEP=1 keeps it for a look afterwards).

    Implementations: LinuxInstallation, WineInstallation."""

    # The X window class of the program's windows.
    installer_class = None
    # How many times longer than the native program everything takes.
    slowness = 1
    # Seconds between two looks while a flow waits for something to happen.
    look_interval = 0.05
    # Named expectations: where the systems differ, each says what it does; where Wine differs
    # from Windows, WineInstallation says so with its reason.
    # Whether files carry an executable bit that unpacking must keep.
    has_executable_bit = False
    # Whether a message box's kind (critical, information, ...) and text format are seen.
    box_kind_seen = False
    # The program that starts the client after 立即打开, as the sample client notes it: the user's
    # desktop shell, so that the client does not inherit the installer's administrator rights.
    # None where the sample client cannot tell.
    client_starter = None

    def __init__(self, processes, tools):
        self.processes = processes
        self.tools = tools
        self.keep = os.environ.get("KESTROVA_E2E_KEEP") == "1"
        self.root = None  # the sandbox folder
        self.packages = None  # what the stand-in serves
        self.package_folder = None  # where the program lies, and so the package it downloads
        self.default_install_path = None  # as the program names it
        self.default_install_dir = None  # where that lies on this machine
        self.program_file = None  # the program, under its release name, in package_folder
        self.screen = None  # the Screen the program shows its windows on

    @property
    def events(self):
        """The file where the stand-in notes the install events it receives."""
        return self.root / "events.jsonl"

    def events_received(self):
        return [json.loads(line) for line in complete_lines(self.events)]

    def env(self, display):
        """The program's environment on that display: the sandbox's, without the proxy settings of
        whoever runs the tests (a test that wants a proxy says so)."""
        raise NotImplementedError

    def chosen_install_folder(self, parent="Apps"):
        """A folder a user chose earlier (Kestrova in a folder named parent): its path as the
        program names it, and where it lies."""
        raise NotImplementedError

    def local_path(self, program_path):
        """Where a path as the program names it lies on this machine."""
        raise NotImplementedError

    def read_registry(self, key):
        """A key's values, or None when the key was never written."""
        raise NotImplementedError

    def write_registry(self, key, values):
        raise NotImplementedError

    def shortcut_exists(self):
        raise NotImplementedError

    def shortcut_target(self):
        """Where the desktop shortcut Zelvany.lnk leads on this machine, or None without one."""
        raise NotImplementedError

    def sample_package(self, payload_mb=1, version="2.0.0"):
        """A client package as the vendor serves it, holding this system's sample client."""
        raise NotImplementedError

    def start(self, executable=None, args=(), env=None):
        """Starts the program, by default the end-to-end build, from the package folder; returns
        a Run."""
        raise NotImplementedError

    def kill(self, run):
        """Ends the program at once, as a crash would: nothing of its own is cleaned up."""
        os.kill(run.pid, signal.SIGKILL)
        run.process.wait(10 * self.slowness)

    def start_client(self, folder, held=None):
        """Puts an earlier client into folder as Ostrelle.exe and starts it there; returns its
        process once it runs, its start note (client-started.log) already gone. held: a file in
        folder that the client keeps open without sharing, where the system has such locks."""
        raise NotImplementedError

    def wait_box(self, title, timeout=30):
        """The next message box titled so and what it says: title, text and, where box_kind_seen,
        kind and format."""
        raise NotImplementedError

    def message_boxes(self):
        """What every message box shown so far said, as far as this system lets it be seen."""
        raise NotImplementedError

    def finished(self):
        """Whether the finished state has written the registry entries: an earlier install's
        values may be there before, but neither its channel nor an uninstall command."""
        return self.registry_says_finished(self.read_registry)

    @staticmethod
    def registry_says_finished(read_registry):
        user = read_registry(USER_KEY) or {}
        uninstall = read_registry(UNINSTALL_KEY) or {}
        return user.get("pchannl") == "tervola" and "UninstallString" in uninstall

    def remove(self):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


class Run:
    """One run of the program."""

    def __init__(self, process, slowness):
        self.process = process
        self.slowness = slowness

    @property
    def pid(self):
        return self.process.pid

    def exit_code(self, timeout):
        timeout *= self.slowness
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the installer was still running {timeout:g} s later") from None
        return code - 256 if code > 127 else code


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


def packaged_client(package):
    """The bytes of the client a package holds."""
    with zipfile.ZipFile(package) as archive:
        return archive.read("Ostrelle.exe")


class InstallerTestCase(unittest.TestCase):
    """A flow: a fresh installation, X server and stand-in for every test, all stopped and removed
    after it. Runs through a system's subclass (OnLinux, UnderWine), which names the system."""

    system = None
    package_name = "Kestrova_2.0.0.zip"

    def make_installation(self, processes, tools):
        raise NotImplementedError

    def setUp(self):
        tools = {key: from_environment(var) for key, var in (
            ("installer", "KESTROVA_E2E_INSTALLER"), ("stub", "KESTROVA_E2E_STUB"),
            ("port", "KESTROVA_E2E_PORT"), ("maker", "KESTROVA_E2E_PACKAGE_MAKER"))}
        self.processes = Processes()
        self.installation = self.make_installation(self.processes, tools)
        self.addCleanup(self.installation.remove)
        self.addCleanup(self.processes.stop_all)
        if self.installation.keep:
            print(f"sandbox kept: {self.installation.root}")
        self.tools = tools
        self.screen = self.installation.screen

    def wait(self, predicate, timeout, what):
        """wait_until, with the system's patience and pace."""
        return wait_until(predicate, timeout * self.installation.slowness, what,
                          interval=self.installation.look_interval)

    def serve(self, package=None, *stub_args):
        """Starts the stand-in on the port compiled into the program; package is a file to serve
        as the client package."""
        args = list(stub_args)
        if package is not None:
            shutil.copy(package, self.installation.packages / self.package_name)
            args += ["--package", self.package_name]
        self.stub = VendorStub(self.processes, self.tools["stub"], self.installation,
                               self.tools["port"], args)
        return self.stub

    def register_earlier_install(self, install_path):
        """The registry of an earlier install into install_path, as update mode requires it: the
        per-user path, and the machine-wide entry (which only an administrator can write) naming
        the same folder."""
        location = expected_registry(install_path)[UNINSTALL_KEY]["InstallLocation"]
        self.installation.write_registry(USER_KEY, {"path": install_path, "pchannl": "spring"})
        self.installation.write_registry(UNINSTALL_KEY, {"InstallLocation": location})

    def save_screenshot(self, name, window=None):
        """Into KESTROVA_E2E_SCREENSHOTS when set, for the README's pictures: name, then the
        system's and the scale's suffix (welcome-wine-200.png)."""
        folder = os.environ.get("KESTROVA_E2E_SCREENSHOTS")
        if folder:
            suffix = ("-wine" if self.system == "wine" else "") + (
                f"-{round(self.screen.scale * 100)}" if self.screen.scale != 1 else "")
            self.screen.screenshot(os.path.join(folder, f"{name}{suffix}.png"), window)

    def assert_nothing_registered(self):
        # Windows' QSettings opens the per-user key with write access when it reads it at start,
        # and so creates it, empty: no value may be in it.
        self.assertFalse(self.installation.read_registry(USER_KEY),
                         "the per-user key was written although nothing was installed")
        self.assertIsNone(self.installation.read_registry(UNINSTALL_KEY),
                          "an uninstall entry was written although nothing was installed")
        self.assertFalse(self.installation.shortcut_exists(),
                         "a desktop shortcut was made although nothing was installed")

    def assert_no_package_left(self):
        program = self.installation.program_file
        left = [p.name for p in self.installation.package_folder.iterdir() if p != program]
        self.assertEqual(left, [], "the downloaded package was left beside the installer")


class OnLinux(InstallerTestCase):
    system = "linux"

    def make_installation(self, processes, tools):
        from linux_installation import LinuxInstallation
        tools["probe"] = from_environment("KESTROVA_E2E_PROBE")
        return LinuxInstallation(processes, tools)


class UnderWine(InstallerTestCase):
    system = "wine"

    def make_installation(self, processes, tools):
        from wine_installation import WineInstallation
        tools["client"] = from_environment("KESTROVA_E2E_CLIENT")
        return WineInstallation(processes, tools)


def main():
    """Runs the cases of the calling file that are for this build's system."""
    system = os.environ.get("KESTROVA_E2E_SYSTEM", "linux")
    module = sys.modules["__main__"]
    suite = unittest.TestSuite()
    for case in vars(module).values():
        if (isinstance(case, type) and issubclass(case, InstallerTestCase)
                and case.system == system):
            suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    if not suite.countTestCases():
        raise SystemExit(f"{module.__file__} has no cases for {system}")
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
