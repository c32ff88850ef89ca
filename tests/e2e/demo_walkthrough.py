#!/usr/bin/env python3
"""The demo's run: the real installer against the local vendor stand-in, in a folder of its own.

With a display the user clicks through; without one (DISPLAY unset) an Xvfb of its own is started,
scaled by its resolution when asked (--scale 2 is a 200 % screen), and the clicks are made with
xdotool, saving a screenshot of the welcome, installing and finished states. Then it prints what was installed, registered and sent, and ends with 0 only when all of it
happened and the client started. Every process it started is stopped, however it ends.
"""

import argparse
import json
import os
import shutil
import signal
import sys
import time

import harness
from harness import AGREEMENT_BOX, INSTALL_BUTTON, OPEN_BUTTON, expected_registry, wait_until
from linux_installation import LinuxInstallation

PACKAGE_NAME = "Kestrova_2.0.0.zip"


def click_through(screen, installation, shots):
    window = screen.installer_window(timeout=30)
    time.sleep(1.0)
    screen.click(window, AGREEMENT_BOX)
    time.sleep(0.3)
    screen.screenshot(shots / "welcome.png", window)

    screen.click(window, INSTALL_BUTTON)
    # The bar moves too fast to aim at: keep shooting until the install ends and keep a middle one.
    frames, number = [], 0
    deadline = time.monotonic() + 300
    while not installation.finished():
        if time.monotonic() > deadline:
            raise harness.Failure("the install did not finish within 300 s")
        frame = shots / f".installing-{number:03d}.png"
        screen.screenshot(frame, window)
        frames.append(frame)
        number += 1
    if frames:
        # The last frames may already show the finished picture.
        chosen = frames[max(0, (len(frames) - 1) // 2)]
        shutil.move(chosen, shots / "installing.png")
    for frame in frames:
        frame.unlink(missing_ok=True)

    time.sleep(1.0)
    screen.screenshot(shots / "finished.png", window)
    screen.click(window, OPEN_BUTTON)


def summary(installation, shots, installer_code):
    """Prints what happened; returns the list of what did not."""
    missing = []
    install_dir = installation.default_install_dir
    install_path = installation.default_install_path

    print("\nZelvany demo: what the installer did")
    files = [p for p in install_dir.rglob("*") if p.is_file()] if install_dir.exists() else []
    size_mb = sum(p.stat().st_size for p in files) / (1 << 20)
    print(f"  installed into   {install_dir}  ({len(files)} files, {size_mb:.1f} MiB)")
    for name in ("Ostrelle.exe", "uninstall.exe", "data/info.txt"):
        if not (install_dir / name).exists():
            missing.append(f"{name} in the install folder")

    for key, expected in expected_registry(install_path).items():
        values = installation.read_registry(key)
        print(f"  registry         {key}")
        print(f"                   ({installation.registry_file(key)})")
        for name, value in (values or {}).items():
            print(f"                   {name} = {value}")
        if values != expected:
            missing.append(f"the registry values of {key} (expected {expected})")

    link = installation.shortcut
    target = os.readlink(link) if link.is_symlink() else None
    print(f"  shortcut         {link} -> {target}")
    if not target or os.path.realpath(link) != os.path.realpath(install_dir / "Ostrelle.exe"):
        missing.append("the desktop shortcut to the client")

    events = installation.events_received()
    identifier_file = install_dir / "data" / "info.txt"
    identifier = identifier_file.read_text() if identifier_file.exists() else None
    for event in events:
        print(f"  event received   {json.dumps(event, ensure_ascii=False)}")
    print(f"  identifier       {identifier}  (data/info.txt)")
    if len(events) != 1 or events[0].get("uuid") != identifier:
        missing.append("one install event at the stand-in carrying the identifier of data/info.txt")

    started_log = install_dir / "client-started.log"
    started = started_log.read_text().strip() if started_log.exists() else None
    print(f"  client           {started or 'not started'}")
    if not started:
        missing.append("the client started by 立即打开")
    print(f"  installer exit   {installer_code}")
    if installer_code != 0:
        missing.append("the installer ending with exit code 0")

    if shots:
        for name in ("welcome.png", "installing.png", "finished.png"):
            path = shots / name
            print(f"  screenshot       {path}")
            if not path.exists():
                missing.append(f"the screenshot {name}")
    return missing


def run(args):
    processes = harness.Processes()
    headless = not os.environ.get("DISPLAY")
    installation = LinuxInstallation(processes, {"installer": args.installer}, root=args.session,
                                     keep=True, scale=args.scale, scaled_by_dpi=True,
                                     headless=headless)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    try:
        screen = installation.screen
        shutil.copy(args.package, installation.packages / PACKAGE_NAME)
        stub = harness.VendorStub(processes, args.stub, installation, args.port,
                                  ["--package", PACKAGE_NAME])
        print(f"vendor stand-in:  {stub.origin} (log {stub.log})")
        installer = installation.start()
        shots = None
        if headless:
            shots = installation.root / "screenshots"
            shots.mkdir(exist_ok=True)
            print(f"no display: clicking through on Xvfb {screen.display}")
            click_through(screen, installation, shots)
            code = installer.exit_code(30)
        else:
            print(f"installer shown on {screen.display}: tick the agreement box, click 立即安装, "
                  "then 立即打开")
            code = installer.exit_code(3600)
        # The client is started detached; give it a moment to write its note.
        started_log = installation.default_install_dir / "client-started.log"
        try:
            wait_until(started_log.exists, 10, "the client's start note")
        except harness.Failure:
            pass
        missing = summary(installation, shots, code)
    finally:
        processes.stop_all()
        installation.remove()
    if missing:
        print("\nDEMO FAILED, missing:")
        for item in missing:
            print(f"  - {item}")
        return 1
    print("\ndemo complete: everything above happened")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--session", required=True, help="fresh folder for this run")
    parser.add_argument("--installer", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--package", required=True)
    parser.add_argument("--scale", type=float, default=1.0,
                        help="scaling of the Xvfb screen when there is no display (2 is 200 %%)")
    args = parser.parse_args()
    try:
        return run(args)
    except harness.Failure as failure:
        print(f"\nDEMO FAILED: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
