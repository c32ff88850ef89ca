#!/usr/bin/env python3
"""Whole-install benchmark: the installer in update mode against nginx over TLS on loopback, beside
`curl -o` + `unzip -o -q` of the same package into a fresh folder, runs alternating.

The installer is timed from outside, without any option of its own: from its start to the moment
the uninstall entry appears (the finished state writes it last); its download phase from the moment
the package file appears beside the executable to the moment it has its full size. Peak RSS is the
process's VmHWM, read while it still shows the finished state.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
from pathlib import Path

POLL_SECONDS = 0.002
UNINSTALL_INI = "registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Kestrova.ini"


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def start_nginx(args, work):
    conf = (Path(__file__).with_name("install-nginx.conf.in")).read_text()
    fields = {"@USER@": "user root;" if os.geteuid() == 0 else "", "@WORK@": str(work),
              "@PORT@": str(args.port), "@CERT@": args.cert, "@KEY@": args.key,
              "@DATA@": str(args.data)}
    for field, value in fields.items():
        conf = conf.replace(field, value)
    (work / "nginx.conf").write_text(conf)
    nginx = subprocess.Popen(["nginx", "-c", str(work / "nginx.conf"), "-p", str(work)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while subprocess.run(["curl", "-sS", "-o", "/dev/null", "--cacert", args.ca,
                          f"https://127.0.0.1:{args.port}/PC/ai_updateInfo"],
                         stderr=subprocess.DEVNULL).returncode != 0:
        if nginx.poll() is not None or time.monotonic() > deadline:
            nginx.kill()
            raise SystemExit(f"nginx did not start: {nginx.stderr.read().decode()}")
        time.sleep(0.1)
    return nginx


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def signed_members(args, package):
    """The package's signed release statement, as the vendor's release puts it beside zipUrl."""
    result = subprocess.run([args.sign_tool, "sign", args.sign_key, str(package), "1"], check=True,
                            capture_output=True, text=True)
    return json.loads(result.stdout)


def run_installer(args, work, package, members, installer=None, over_installed_copy=False):
    """Seconds to the finished report, seconds of the download, peak RSS in KiB, and the most
    disk space the run took beyond the downloaded package, in bytes. over_installed_copy unpacks
    the package into the install folder first (not timed), so that every file is replaced."""
    run = fresh_folder(work / "installer-run")
    home, config, bin_dir = run / "home", run / "config", run / "bin"
    install_dir = run / "ProgramFiles" / "Kestrova"
    for folder in (home, config, bin_dir, install_dir, run / "tmp"):
        folder.mkdir(parents=True)
    if over_installed_copy:
        subprocess.run(["unzip", "-o", "-q", str(package), "-d", str(install_dir)], check=True)
    executable = bin_dir / "kestrova-installer"
    shutil.copy2(installer or args.installer, executable)
    user_key = config / "registry/HKEY_CURRENT_USER/Software/Kestrova.ini"
    user_key.parent.mkdir(parents=True)
    user_key.write_text(f'[General]\npath="{install_dir}/"\n')
    # Update mode needs the machine-wide entry of that install too.
    uninstall_key = config / UNINSTALL_INI
    uninstall_key.parent.mkdir(parents=True)
    uninstall_key.write_text(f'[General]\nInstallLocation="{install_dir}/"\n')
    reply = {"zipUrl": f"https://127.0.0.1:{args.port}/packages/{package.name}", **members}
    (work / "updateInfo.json").write_text(json.dumps(reply))
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(config),
               ProgramFiles=str(run / "ProgramFiles"), TMPDIR=str(run / "tmp"),
               QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=str(run / "tmp"))
    downloaded, done = bin_dir / package.name, config / UNINSTALL_INI
    expected_size = package.stat().st_size

    os.sync()
    free_at_start = least_free = free_bytes(run)
    start = time.perf_counter()
    process = subprocess.Popen([str(executable)], env=env, cwd=run, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    created = complete = None
    try:
        while True:
            now = time.perf_counter()
            least_free = min(least_free, free_bytes(run))
            if complete is None:
                try:
                    size = downloaded.stat().st_size
                    created = created or now
                    if size == expected_size:
                        complete = now
                except FileNotFoundError:
                    pass
            # The registration after the finished report adds the uninstall command to the entry.
            if "UninstallString" in done.read_text(encoding="utf-8"):
                finished = now
                break
            if process.poll() is not None:
                raise SystemExit(f"the installer ended ({process.returncode}) before finishing")
            if now - start > args.limit:
                raise SystemExit(f"the installer did not finish within {args.limit} s")
            if created is None and now - start > 60:
                raise SystemExit("the installer did not start downloading within 60 s "
                                 f"(see {work / 'nginx-error.log'})")
            time.sleep(POLL_SECONDS)
        peak = peak_rss_kb(process.pid)
    finally:
        process.kill()
        process.wait()
    if not (install_dir / "Ostrelle.exe").exists() or created is None or complete is None:
        raise SystemExit("the installer finished without installing the package")
    return finished - start, complete - created, peak, free_at_start - least_free - expected_size


def free_bytes(path):
    volume = os.statvfs(path)
    return volume.f_bavail * volume.f_frsize


def uncompressed_size(package):
    with zipfile.ZipFile(package) as archive:
        return sum(info.file_size for info in archive.infolist())


def update_figures(args, work, package, members):
    """The staged update over an installed copy against the baseline installer's (which replaced
    installed files one by one), runs alternating: medians of seconds and of extra disk."""
    sides = {"staged": args.installer, "today": args.baseline_installer}
    figures = {side: {"seconds": [], "extra": []} for side in sides}
    for number in range(args.runs):
        order = list(sides) if number % 2 == 0 else list(reversed(sides))
        for side in order:
            seconds, _, _, extra = run_installer(args, work, package, members, sides[side], True)
            figures[side]["seconds"].append(seconds)
            figures[side]["extra"].append(extra)
            print(f"run {number + 1} update over an installed copy, {side}: {seconds:.2f} s, "
                  f"peak extra disk {extra / 1e6:.0f} MB", flush=True)
    return {side: {key: statistics.median(values) for key, values in mine.items()}
            for side, mine in figures.items()}


def run_curl_unzip(args, work, package, members):
    """Seconds of curl -o and of unzip -o -q into a fresh folder."""
    run = fresh_folder(work / "curl-run")
    target = run / package.name
    os.sync()
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "--fail", "--cacert", args.ca, "-o", str(target),
                    f"https://127.0.0.1:{args.port}/packages/{package.name}"], check=True)
    downloaded = time.perf_counter()
    subprocess.run(["unzip", "-o", "-q", str(target), "-d", str(run / "out")], check=True)
    unzipped = time.perf_counter()
    return downloaded - start, unzipped - downloaded


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--data", required=True, type=Path, help="folder of the packages")
    parser.add_argument("--work", required=True, type=Path, help="scratch folder")
    parser.add_argument("--large", required=True, help="package name, about 1 GB")
    parser.add_argument("--small", required=True, help="package name, about 64 MB")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--limit", type=float, default=600, help="seconds allowed per install")
    parser.add_argument("--sign-tool", required=True, help="kestrova-sign")
    parser.add_argument("--sign-key", required=True, help="the key the installer was built for")
    parser.add_argument("--baseline-installer",
                        help="today's installer, built the same way, for the update figure")
    parser.add_argument("--only-update", action="store_true",
                        help="only the update figure, not the comparison with curl and unzip")
    args = parser.parse_args()
    # nginx takes relative paths from its own prefix, not from here.
    args.data, args.work = args.data.resolve(), args.work.resolve()
    for name in ("installer", "ca", "cert", "key", "sign_tool", "sign_key", "baseline_installer"):
        if getattr(args, name):
            setattr(args, name, str(Path(getattr(args, name)).resolve()))

    work = fresh_folder(args.work)
    packages = [args.data / args.large, args.data / args.small]
    figures = {p.name: {"install": [], "download": [], "rss": [], "curl": [], "unzip": []}
               for p in packages}
    members = {p.name: signed_members(args, p) for p in packages}
    nginx = start_nginx(args, work)
    update = None
    try:
        if args.baseline_installer:
            update = update_figures(args, work, args.data / args.large, members[args.large])
        for number in range(0 if args.only_update else args.runs):
            for package in packages:
                sides = [run_installer, run_curl_unzip]
                if number % 2:
                    sides.reverse()
                for side in sides:
                    result = side(args, work, package, members[package.name])
                    mine = figures[package.name]
                    if side is run_installer:
                        for key, value in zip(("install", "download", "rss"), result[:3]):
                            mine[key].append(value)
                        print(f"run {number + 1} {package.name}: installer {result[0]:.2f} s "
                              f"(download {result[1]:.2f} s), peak RSS {result[2] / 1024:.1f} MiB",
                              flush=True)
                    else:
                        mine["curl"].append(result[0])
                        mine["unzip"].append(result[1])
                        print(f"run {number + 1} {package.name}: curl {result[0]:.2f} s, "
                              f"unzip {result[1]:.2f} s", flush=True)
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work / "installer-run", ignore_errors=True)
        shutil.rmtree(work / "curl-run", ignore_errors=True)

    if update:
        size = uncompressed_size(args.data / args.large)
        print(f"\nupdate of {args.large} over an installed copy, medians of {args.runs} runs")
        for side, mine in update.items():
            print(f"{side:<8}{mine['seconds']:>8.2f} s   peak extra disk {mine['extra'] / 1e6:>6.0f} MB")
        print(f"package uncompressed: {size / 1e6:.0f} MB")
        print(f"update_staged_vs_today={update['staged']['seconds'] / update['today']['seconds']:.3f}")
        print(f"update_peak_extra_disk_vs_package={update['staged']['extra'] / size:.3f}")
    if args.only_update:
        return 0
    median = {name: {key: statistics.median(values) for key, values in mine.items()}
              for name, mine in figures.items()}
    print(f"\nmedians of {args.runs} runs")
    print(f"{'package':<22}{'MB':>8}{'install s':>11}{'download s':>12}{'curl s':>9}{'unzip s':>9}"
          f"{'curl+unzip s':>14}{'peak RSS MiB':>14}")
    for package in packages:
        m = median[package.name]
        print(f"{package.name:<22}{package.stat().st_size / 1e6:>8.0f}{m['install']:>11.2f}"
              f"{m['download']:>12.2f}{m['curl']:>9.2f}{m['unzip']:>9.2f}"
              f"{m['curl'] + m['unzip']:>14.2f}{m['rss'] / 1024:>14.1f}")
    large, small = median[args.large], median[args.small]
    print(f"install_vs_curl_unzip={large['install'] / (large['curl'] + large['unzip']):.3f}")
    print(f"download_vs_curl={large['download'] / large['curl']:.3f}")
    print(f"peak_rss_delta_mb={(large['rss'] - small['rss']) / 1024:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
