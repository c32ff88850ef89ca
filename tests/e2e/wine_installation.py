"""The Windows program's installation under Wine: a fresh Wine prefix per test (a hard-linked copy
of a template, as good as a new one), HOME, the Downloads folder the program is started from and
the stand-in's files, all in one sandbox folder. The stand-in runs natively on loopback.

Everything is seen from outside the program: files in the prefix's drive C:, registry values read
back with Wine's own `reg query`, the .lnk file's bytes, and what a message box says, copied with
Ctrl+C (a Qt message box on Windows puts its title, text and buttons on the clipboard) and read
from the X clipboard.
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path, PureWindowsPath

import harness
from harness import SCALE, Failure, Run, from_environment, wait_until

INSTALLER_EXE = "kestrova-installer.exe"


def copy_prefix(template, prefix):
    """A new prefix as good as a fresh one, in a moment: the template's files hard-linked, but its
    registry files copied, since Wine rewrites those in place and would change the template too."""
    subprocess.run(["cp", "-al", str(template), str(prefix)], check=True)
    for registry in Path(prefix).glob("*.reg"):
        data = registry.read_bytes()
        registry.unlink()
        registry.write_bytes(data)


def parse_copied_box(text):
    """Title, message and buttons of a message box copied with Ctrl+C: the parts between its
    separator lines."""
    parts = [part.strip("\r\n") for part in re.split(r"-{10,}\r?\n?", text.replace("\r\n", "\n"))]
    parts = [part for part in parts if part]
    if len(parts) < 2:
        raise Failure(f"not a copied message box: {text!r}")
    return {"title": parts[0], "text": parts[1], "buttons": parts[-1]}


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


class WineInstallation(harness.Installation):
    # Wine names an X window's class after the program file.
    installer_class = INSTALLER_EXE
    # Wine starts and draws more slowly than a native program.
    slowness = 4
    # A look at the registry costs a Wine process.
    look_interval = 1
    client_starter = "explorer.exe"

    def __init__(self, processes, tools, scale=SCALE):
        super().__init__(processes, tools)
        self.wine = from_environment("KESTROVA_WINE")
        self.wineserver = from_environment("KESTROVA_WINESERVER")
        self.root = Path(tempfile.mkdtemp(prefix="kestrova-wine-e2e-"))
        self.home = self.root / "home"
        self.prefix = self.root / "prefix"
        self.package_folder = self.root / "Downloads"
        self.packages = self.root / "packages"
        for folder in (self.home, self.package_folder, self.packages):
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
        self.default_install_path = "C:\\Program Files\\Kestrova\\"
        self.default_install_dir = self.local_path(self.default_install_path)
        self.shortcut = self.user_folder / "Desktop" / "Zelvany.lnk"
        # Under its release name, in the folder a user starts it from: the package lands beside it.
        self.program_file = self.package_folder / INSTALLER_EXE
        self.boxes_read = []
        # The display's scaling is its resolution (Wine's LogPixels is 96 x scale).
        self.screen = harness.Screen(processes, self, scale=scale, scaled_by_dpi=True)
        processes.on_stop(self.stop_wineserver)
        if scale != 1:
            self.run("reg", "add", r"HKEY_CURRENT_USER\Control Panel\Desktop", "/v", "LogPixels",
                     "/t", "REG_DWORD", "/d", str(round(96 * scale)), "/f")

    def env(self, display):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "LD_PRELOAD", "WINE"))
               and key.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env.update(HOME=str(self.home), WINEPREFIX=str(self.prefix), DISPLAY=display,
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        return env

    def chosen_install_folder(self, parent="Apps"):
        path = f"C:\\{parent}\\Kestrova\\"
        return path, self.local_path(path)

    def local_path(self, program_path):
        parts = PureWindowsPath(program_path).parts
        if not parts or parts[0].upper() != "C:\\":
            raise ValueError(f"not a path on drive C: {program_path}")
        return self.prefix.joinpath("drive_c", *parts[1:])

    @staticmethod
    def program_path(local_path):
        """The Z: path under which a Windows program sees a file of this machine."""
        return "Z:" + str(local_path).replace("/", "\\")

    def run(self, *args, timeout=60, check=True):
        """A Wine command in the prefix, to its end."""
        result = subprocess.run([self.wine, *map(str, args)], env=self.screen.env,
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(map(str, args))} ended with {result.returncode}: "
                          f"{result.stderr.decode(errors='replace')[-500:]}")
        return result

    def stop_wineserver(self):
        subprocess.run([self.wineserver, "-k"], env=self.screen.env, capture_output=True,
                       timeout=60, check=False)

    def read_registry(self, key, timeout=60):
        # String and number values as `reg query` prints them.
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

    def finished(self):
        # Each look starts a Wine process, and on a loaded machine one of them now and then waits
        # a minute or more for a busy wineserver: such a look tells nothing yet, the next may.
        try:
            return self.registry_says_finished(lambda key: self.read_registry(key, timeout=20))
        except subprocess.TimeoutExpired:
            return False

    def write_registry(self, key, values):
        for name, data in values.items():
            self.run("reg", "add", key, "/v", name, "/d", data, "/f")

    def shortcut_exists(self):
        return os.path.lexists(self.shortcut)

    def shortcut_target(self):
        if not self.shortcut.exists():
            return None
        target = shortcut_target(self.shortcut)
        return self.local_path(target).resolve() if target else None

    def sample_package(self, payload_mb=1, version="2.0.0"):
        path = self.root / f"sample-{version}.zip"
        subprocess.run([self.tools["maker"], str(path), "--payload-mb", str(payload_mb),
                        "--version", version, "--client", self.tools["client"]],
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        return path

    def start(self, executable=None, args=(), env=None):
        if not self.program_file.exists():
            shutil.copy2(executable or self.tools["installer"], self.program_file)
        with open(self.root / "installer.log", "ab") as output:
            process = self.processes.start(
                [self.wine, str(self.program_file), *args], env={**self.screen.env, **(env or {})},
                cwd=self.package_folder, stdout=output, stderr=subprocess.STDOUT)
        return Run(process, self.slowness)

    def start_windows_program(self, program, *args, cwd=None):
        """Starts a Windows program of the tests in the prefix; returns its process."""
        return self.processes.start([self.wine, str(program), *map(str, args)],
                                    env=self.screen.env, cwd=cwd or self.root,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

    def start_client(self, folder, held=None):
        # The sample client with bytes of its own appended (it still runs), kept running.
        client = folder / "Ostrelle.exe"
        shutil.copy(self.tools["client"], client)
        with open(client, "ab") as program:
            program.write(b"installed by an earlier version")
        process = self.start_windows_program(client, "--stay", *([held] if held else []),
                                             cwd=folder)
        note = folder / "client-started.log"
        wait_until(note.exists, 30, "the installed client to run before the update")
        note.unlink()
        return process

    def box_text(self, box):
        """What a message box says: Ctrl+C copies it, the X clipboard hands it over."""
        def copied():
            self.screen.press(box, "ctrl+c")
            result = subprocess.run(["xclip", "-selection", "clipboard", "-o"],
                                    env=self.screen.env, capture_output=True, text=True,
                                    timeout=10)
            return result.stdout if "-----" in result.stdout else None
        text = wait_until(copied, 20, "the message box's text on the clipboard", interval=0.5)
        return parse_copied_box(text)

    def wait_box(self, title, timeout=30):
        box = self.screen.wait_window(timeout, title=title)
        said = self.box_text(box)
        self.boxes_read.append(said)
        return box, said

    def message_boxes(self):
        # The boxes read so far, and any box of the program's still open.
        main_size = self.screen.device_pixels(harness.WINDOW_SIZE)
        open_boxes = [self.box_text(window)
                      for window in self.screen.visible_windows(window_class=self.installer_class)
                      if self.screen.size(window) != main_size]
        return self.boxes_read + open_boxes
