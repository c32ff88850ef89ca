#!/usr/bin/env python3
"""Makes the next release of a client package for scripts/bench-update: 5 % of the files (rounded
up) change, the largest file under 8 MiB and files spread over the package; every other entry is
written again as it was, with the same compression, so that its bytes stay the same.

With --changed-bytes it prints instead what a differential update between the two must fetch at
least: the compressed size (local header included) of every entry of NEXT that FIRST lacks or holds
with other content, plus the size of NEXT's central directory.
"""

import argparse
import math
import struct
import sys
import zipfile

LARGE_LIMIT = 8 << 20
SHARE = 0.05


def files_to_change(infos):
    files = [info for info in infos if not info.is_dir()]
    count = math.ceil(len(files) * SHARE)
    large = max((info for info in files if info.file_size < LARGE_LIMIT),
                key=lambda info: info.file_size)
    chosen = [large.filename]
    for info in files[::20]:
        if len(chosen) < count and info.filename not in chosen:
            chosen.append(info.filename)
    return set(chosen)


def make_next(first, next_path):
    with zipfile.ZipFile(first) as source, zipfile.ZipFile(next_path, "w") as target:
        chosen = files_to_change(source.infolist())
        for info in source.infolist():
            data = source.read(info)
            if info.filename in chosen:
                # The same size, other bytes: a changed file that a size check alone would miss.
                data = bytes(b ^ 0x01 for b in data[:4096]) + data[4096:]
            target.writestr(info, data, compress_type=info.compress_type, compresslevel=6)
    print(f"{next_path}: {len(chosen)} of {len(source.infolist())} entries changed")


def directory_size(path):
    with open(path, "rb") as archive:
        archive.seek(-22, 2)
        end = archive.read(22)
    return struct.unpack("<I", end[12:16])[0]


def changed_bytes(first, next_path):
    with zipfile.ZipFile(first) as old, zipfile.ZipFile(next_path) as new:
        before = {info.filename: (info.CRC, info.file_size) for info in old.infolist()}
        total = 0
        for info in new.infolist():
            if before.get(info.filename) != (info.CRC, info.file_size):
                total += 30 + len(info.filename.encode()) + len(info.extra) + info.compress_size
    return total + directory_size(next_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("first")
    parser.add_argument("next")
    parser.add_argument("--changed-bytes", action="store_true")
    args = parser.parse_args()
    if args.changed_bytes:
        print(changed_bytes(args.first, args.next))
    else:
        make_next(args.first, args.next)
    return 0


if __name__ == "__main__":
    sys.exit(main())
