#!/usr/bin/env python3
"""Unpack benchmark: kestrova-unzip against Info-ZIP unzip and bsdtar on the same archives.

Generates its data once under bench/data/unpack, extracts into fresh folders under bench/work/unpack
(same disk), alternating the tools run by run, and prints medians and name=value ratio lines.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

RUNS = 5
WORDS = ("install update client cloud computer package folder file entry archive window "
         "progress report event channel registry shortcut desktop service network zelvany "
         "kestrova ostrelle data config plugin library resource image style sheet").split()


def compressible(rng, size):
    parts = []
    total = 0
    while total < size:
        line = " ".join(rng.choices(WORDS, k=12)) + " %d\n" % rng.randrange(1 << 20)
        parts.append(line)
        total += len(line)
    return "".join(parts).encode()[:size]


def mixed_bytes(rng, size, kind):
    if kind == 0:
        return os.urandom(size)
    if kind == 1:
        return compressible(rng, size)
    half = size // 2
    return os.urandom(half) + compressible(rng, size - half)


def write_tree(root, files):
    for relative, data in files:
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def zip_tree(source, archive):
    subprocess.run(["zip", "-q", "-r", os.path.abspath(archive), "."], cwd=source, check=True)


def generate(data):
    rng = random.Random(20261216)
    sets = {}

    def make(name, files):
        archive = os.path.join(data, name + ".zip")
        sets[name] = archive
        if os.path.exists(archive):
            return
        source = os.path.join(data, name + "-source")
        shutil.rmtree(source, ignore_errors=True)
        print("bench-unpack: generating %s" % name, file=sys.stderr)
        write_tree(source, files())
        zip_tree(source, archive + ".part")
        os.replace(archive + ".part", archive)
        shutil.rmtree(source)

    def large():
        # About 200 MB in about 2,000 files: a third random, a third text, a third half and half.
        for i in range(2000):
            size = rng.randrange(20_000, 180_000)
            yield ("d%02d/f%04d.bin" % (i % 40, i), mixed_bytes(rng, size, i % 3))

    def small():
        for i in range(20000):
            yield ("s%03d/f%05d.dat" % (i % 200, i), mixed_bytes(rng, rng.randrange(1024, 8193), i % 3))

    def tiny(count):
        def files():
            for i in range(count):
                yield ("t%03d/e%05d.txt" % (i % 400, i), ("entry %d\n" % i).encode())
        return files

    make("large", large)
    make("small", small)
    make("tiny10k", tiny(10000))
    make("tiny40k", tiny(40000))
    return sets


def commands(tool, archive, out):
    if tool == "kestrova":
        return [KESTROVA_UNZIP, archive, out]
    if tool == "unzip":
        return ["unzip", "-o", "-q", archive, "-d", out]
    return ["bsdtar", "-xf", archive, "-C", out]


def timed_run(tool, archive, work):
    out = os.path.join(work, tool)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    result = subprocess.run(commands(tool, archive, out), stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("bench-unpack: %s failed on %s with exit code %d" % (tool, archive, result.returncode))
    shutil.rmtree(out)
    return elapsed


def main():
    global KESTROVA_UNZIP
    root, KESTROVA_UNZIP = sys.argv[1], sys.argv[2]
    data = os.path.join(root, "bench", "data", "unpack")
    work = os.path.join(root, "bench", "work", "unpack")
    os.makedirs(data, exist_ok=True)
    os.makedirs(work, exist_ok=True)
    sets = generate(data)

    plan = {"large": ("kestrova", "unzip", "bsdtar"), "small": ("kestrova", "unzip", "bsdtar"),
            "tiny10k": ("kestrova",), "tiny40k": ("kestrova",)}
    medians = {}
    for name, tools in plan.items():
        times = {tool: [] for tool in tools}
        for _ in range(RUNS):
            for tool in tools:
                times[tool].append(timed_run(tool, sets[name], work))
        for tool in tools:
            medians[(name, tool)] = statistics.median(times[tool])
            print("median %-8s %-9s %8.3f s   runs %s" % (name, tool, medians[(name, tool)],
                  " ".join("%.3f" % t for t in times[tool])))
    shutil.rmtree(work, ignore_errors=True)

    def ratio(name, other):
        return medians[(name, "kestrova")] / medians[(name, other)]

    print("unpack_vs_unzip_large=%.3f" % ratio("large", "unzip"))
    print("unpack_vs_unzip_small=%.3f" % ratio("small", "unzip"))
    print("unpack_vs_bsdtar_large=%.3f" % ratio("large", "bsdtar"))
    print("unpack_vs_bsdtar_small=%.3f" % ratio("small", "bsdtar"))
    per10k = medians[("tiny10k", "kestrova")] / 10000
    per40k = medians[("tiny40k", "kestrova")] / 40000
    print("per_entry_40k_vs_10k=%.3f" % (per40k / per10k))


if __name__ == "__main__":
    main()
