"""Converts every file of a folder with Pillow, as a peer tool would: in one process, or spread
over a pool of processes (one per core) with --processes N.

Usage: pillow_convert.py [--processes N] <source folder> <format: BMP|PNG> <destination folder>
"""
import multiprocessing
import os
import sys

from PIL import Image


def convert(job):
    source_path, fmt, output_path = job
    with Image.open(source_path) as img:
        img.save(output_path, fmt, **({"compress_level": 4} if fmt == "PNG" else {}))


def main(argv):
    processes = 1
    if argv[:1] == ["--processes"]:
        processes, argv = int(argv[1]), argv[2:]
    source, fmt, destination = argv
    extension = {"BMP": ".bmp", "PNG": ".png"}[fmt]
    jobs = [(os.path.join(source, name), fmt,
             os.path.join(destination, os.path.splitext(name)[0] + extension))
            for name in sorted(os.listdir(source))]
    if processes == 1:
        for job in jobs:
            convert(job)
    else:
        with multiprocessing.Pool(processes) as pool:
            pool.map(convert, jobs, chunksize=8)


if __name__ == "__main__":
    main(sys.argv[1:])
