"""Writes the current folder as a zip archive with Python's zipfile, the way release scripts do.

usage: write_with_zipfile.py seekable|stream|zip64 OUT
  seekable  ZipFile.write into a file
  stream    into standard output, which the caller pipes: unseekable, so every entry gets a data
            descriptor
  zip64     each entry written through ZipFile.open with force_zip64, so that it carries zip64
            sizes although it is small
"""
import os
import shutil
import sys
import zipfile


def entries():
    for folder, names, files in os.walk("."):
        names.sort()
        for name in sorted(names) + sorted(files):
            yield os.path.relpath(os.path.join(folder, name))


def main(mode, out):
    target = sys.stdout.buffer if mode == "stream" else out
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in entries():
            if mode != "zip64" or os.path.isdir(path):
                archive.write(path)
                continue
            info = zipfile.ZipInfo.from_file(path)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source, archive.open(info, "w", force_zip64=True) as sink:
                shutil.copyfileobj(source, sink)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
