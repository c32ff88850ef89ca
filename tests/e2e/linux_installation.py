"""The Linux program's installation: a sandbox folder that holds HOME, XDG_CONFIG_HOME,
ProgramFiles and TMPDIR, so that nothing outside it is touched (the single-instance marker, a
locked file under TMPDIR, included). The platform layer keeps the registry as INI files under
XDG_CONFIG_HOME and the desktop shortcut as a symbolic link; a preloaded probe notes what each
message box says, which the X server cannot tell."""

import configparser
import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import SCALE, Run, complete_lines, wait_until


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


class LinuxInstallation(harness.Installation):
    installer_class = "kestrova-installer"
    has_executable_bit = True
    box_kind_seen = True

    def __init__(self, processes, tools, root=None, keep=None, scale=SCALE, scaled_by_dpi=False,
                 headless=True):
        """root and keep for a run outside the tests (the demo); headless=False leaves the
        clicking to the user on their own display."""
        super().__init__(processes, tools)
        if keep is not None:
            self.keep = keep
        self.root = Path(root or tempfile.mkdtemp(prefix="kestrova-e2e-"))
        self.home = self.root / "home"
        self.config = self.root / "config"
        self.program_files = self.root / "ProgramFiles"
        self.tmp = self.root / "tmp"
        self.runtime = self.root / "runtime"
        self.package_folder = self.root / "bin"
        self.packages = self.root / "packages"
        self.message_log = self.root / "message-boxes.jsonl"
        # A user's desktop folder exists; the installer does not make one.
        for folder in (self.home / "Desktop", self.config, self.program_files, self.tmp,
                       self.runtime, self.package_folder, self.packages):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        # "%ProgramFiles%" + "\Kestrova\".
        self.default_install_path = f"{self.program_files}\\Kestrova\\"
        self.default_install_dir = self.program_files / "Kestrova"
        self.shortcut = self.home / "Desktop" / "Zelvany.lnk"
        # Under its release name, which is also its window class.
        self.program_file = self.package_folder / self.installer_class
        self.boxes_seen = 0
        if headless:
            self.screen = harness.Screen(processes, self, scale=scale, scaled_by_dpi=scaled_by_dpi)
        else:
            self.screen = UserDisplay(self)

    def env(self, display):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "LD_PRELOAD"))
               and key.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config),
                   XDG_RUNTIME_DIR=str(self.runtime), ProgramFiles=str(self.program_files),
                   TMPDIR=str(self.tmp), DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return env

    def chosen_install_folder(self, parent="Apps"):
        # As the browse dialog makes it: forward slashes and a trailing slash.
        folder = self.home / parent / "Kestrova"
        return f"{folder}/", folder

    def local_path(self, program_path):
        return Path(program_path)

    def registry_file(self, key):
        return self.config / "registry" / (key.replace("\\", "/") + ".ini")

    def read_registry(self, key):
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

    def shortcut_exists(self):
        return os.path.lexists(self.shortcut)

    def shortcut_target(self):
        return Path(os.path.realpath(self.shortcut)) if self.shortcut.is_symlink() else None

    def sample_package(self, payload_mb=1, version="2.0.0"):
        path = self.root / f"sample-{version}.zip"
        subprocess.run([self.tools["maker"], str(path), "--payload-mb", str(payload_mb),
                        "--version", version], check=True, stdout=subprocess.DEVNULL, timeout=300)
        return path

    def start(self, executable=None, args=(), env=None):
        if not self.program_file.exists():
            shutil.copy2(executable or self.tools["installer"], self.program_file)
        run_env = {**self.screen.env, **(env or {})}
        probe = self.tools.get("probe")
        if probe:
            run_env.update(LD_PRELOAD=probe, KESTROVA_E2E_MESSAGE_LOG=str(self.message_log))
        with open(self.root / "installer.log", "ab") as output:
            process = self.processes.start([str(self.program_file), *args], env=run_env,
                                           cwd=self.root, stdout=output, stderr=subprocess.STDOUT)
        return Run(process, self.slowness)

    def start_client(self, folder, held=None):
        if held:
            raise NotImplementedError("Linux has no file locks that keep other programs out")
        # A real executable, so that the running client's file cannot be written (ETXTBSY).
        shutil.copy(shutil.which("sleep"), folder / "Ostrelle.exe")
        return self.processes.start([str(folder / "Ostrelle.exe"), "600"],
                                    stdout=subprocess.DEVNULL)

    def wait_box(self, title, timeout=30):
        def next_box():
            boxes = self.message_boxes()
            for number in range(self.boxes_seen, len(boxes)):
                if boxes[number]["title"] == title:
                    self.boxes_seen = number + 1
                    return boxes[number]
            return None

        said = wait_until(next_box, timeout, f"a message box titled {title!r}")
        return self.screen.wait_window(10, title=title), said

    def message_boxes(self):
        return [json.loads(line) for line in complete_lines(self.message_log)]


class UserDisplay:
    """The user's own display: nothing to start, the user does the clicking."""

    def __init__(self, installation):
        self.display = os.environ["DISPLAY"]
        self.env = installation.env(self.display)
