#!/usr/bin/env python3
"""Reads the outputs the Windows engine wrote with decoders of the build machine.

Usage: check_outputs.py <outputs folder>

The folder holds one subfolder per source; in it, for every target type, the output file,
the engine's own reading of it as RGB samples (<output>.rgb, big-endian) and
<output>.txt with "width height bits compare". ImageMagick must read every output at the
engine's size, and for lossless outputs without alpha (compare = 1) give exactly the engine's
samples; PICT outputs must also be read by netpbm's picttoppm when it is installed.
"""
import pathlib
import shutil
import subprocess
import sys


def run(args):
    result = subprocess.run(args, capture_output=True)
    return result.stdout if result.returncode == 0 else None


def check(output: pathlib.Path):
    width, height, bits, compare = (int(v) for v in (output.parent / (output.name + ".txt")).read_text().split())
    size = run(["identify", "-format", "%w %h\n", f"{output}[0]"])
    if size is None:
        return "ImageMagick cannot read it"
    seen = tuple(int(v) for v in size.split()[:2])
    if seen != (width, height):
        return f"ImageMagick sees {seen[0]}x{seen[1]}, the engine {width}x{height}"
    if compare:
        theirs = run(["convert", f"{output}[0]", "-endian", "MSB", "-depth", str(bits), "rgb:-"])
        ours = (output.parent / (output.name + ".rgb")).read_bytes()
        if theirs != ours:
            return "ImageMagick's samples differ from the engine's"
    if output.suffix == ".pic" and shutil.which("picttoppm") and run(["picttoppm", str(output)]) is None:
        return "picttoppm cannot read it"
    return None


def main():
    folder = pathlib.Path(sys.argv[1])
    outputs = sorted(p for p in folder.glob("*/*") if p.suffix not in (".rgb", ".txt"))
    if not outputs:
        print(f"no outputs in {folder}")
        return 1
    problems = [f"{p.relative_to(folder)}: {problem}" for p in outputs if (problem := check(p))]
    print("\n".join(problems) if problems else f"{len(outputs)} outputs read alike")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
