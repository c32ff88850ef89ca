#!/usr/bin/env python3
"""Start-up time of the installer against a minimal Qt Widgets program (one empty window, the same
Qt): from starting the process to its window being mapped on the X server, as the X server reports
it (a MapNotify of a top-level window, watched with xev). Runs alternate, after one untimed run of
each; prints each program's median and name=ratio.

Usage: startup_bench.py NAME RUNS -- INSTALLER_COMMAND... -- MINIMAL_COMMAND...
Environment: STARTUP_BENCH_WINE_PREFIX (the programs are Wine programs: one persistent wineserver
for the prefix is started first, so that every run finds it as a user's session would).
"""

import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise SystemExit("no free X display number")


class Display:
    """An Xvfb at 96 dpi and an xev on its root window that reports every window mapped."""

    def __init__(self):
        self.name = free_display()
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-dpi", "96",
                                        "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(f"/tmp/.X11-unix/X{self.name[1:]}"):
            if time.monotonic() > deadline or self.server.poll() is not None:
                raise SystemExit("Xvfb did not start")
            time.sleep(0.05)
        self.maps = queue.Queue()
        self.watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-display", self.name, "-root", "-event", "substructure"],
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self.read_events, daemon=True).start()
        time.sleep(0.5)

    def read_events(self):
        # "MapNotify event, serial ..., window ...,\n    event ..., window ..., override NO"
        mapped_at = None
        for line in self.watcher.stdout:
            if line.startswith("MapNotify event"):
                mapped_at = time.monotonic()
            elif mapped_at is not None:
                # Menus, tooltips and the like are override-redirect; program windows are not.
                if "override NO" in line:
                    self.maps.put(mapped_at)
                mapped_at = None

    def stop(self):
        for process in (self.watcher, self.server):
            process.terminate()
            process.wait(10)


def run_once(display, command, env, timeout=60):
    """Seconds from starting command to its first window being mapped."""
    while not display.maps.empty():
        display.maps.get_nowait()
    scratch = tempfile.mkdtemp(prefix="kestrova-startup-")
    run_env = dict(env, DISPLAY=display.name)
    if "STARTUP_BENCH_WINE_PREFIX" not in os.environ:
        # A user of its own each run: no registry, single-instance marker or settings left over.
        run_env.update(HOME=scratch, XDG_CONFIG_HOME=f"{scratch}/config", TMPDIR=scratch,
                       XDG_RUNTIME_DIR=scratch, ProgramFiles=f"{scratch}/Program Files")
    started = time.monotonic()
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        shown = display.maps.get(timeout=timeout)
    except queue.Empty:
        raise SystemExit(f"no window within {timeout} s: {' '.join(command)}")
    finally:
        # The program only: under Wine its session's desktop process stays, as a user's would.
        process.kill()
        process.wait(30)
        shutil.rmtree(scratch, ignore_errors=True)
    time.sleep(1)
    return shown - started


def main():
    args = sys.argv[1:]
    if len(args) < 5 or args[2] != "--" or "--" not in args[3:]:
        sys.exit(__doc__)
    name, runs = args[0], int(args[1])
    split = args.index("--", 3)
    installer, minimal = args[3:split], args[split + 1:]
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("QT_", "XDG_", "WAYLAND"))}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    prefix = os.environ.get("STARTUP_BENCH_WINE_PREFIX")
    if prefix:
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    display = Display()
    wineserver = os.environ.get("STARTUP_BENCH_WINESERVER", "wineserver")
    try:
        if prefix:
            subprocess.run([wineserver, "--persistent"], env=env, check=True)
        for command in (installer, minimal):
            run_once(display, command, env)  # untimed: disk caches, Wine's desktop process
        times = {"installer": [], "minimal": []}
        for _ in range(runs):
            times["installer"].append(run_once(display, installer, env))
            times["minimal"].append(run_once(display, minimal, env))
    finally:
        if prefix:
            subprocess.run([wineserver, "--kill"], env=env, check=False)
        display.stop()
    medians = {program: statistics.median(values) for program, values in times.items()}
    for program, values in times.items():
        print(f"{name} {program}: median {medians[program] * 1000:.0f} ms "
              f"(runs: {', '.join(f'{v * 1000:.0f}' for v in values)})")
    print(f"{name}={medians['installer'] / medians['minimal']:.2f}")


if __name__ == "__main__":
    main()
