#!/usr/bin/env python3
"""The Windows program under Wine on the same load as bench_program: the files of a folder
opened with the program (as "Open with" hands them over), a target type, a destination folder,
Start, until the status line reports the end. Prints, per repetition, the wall time from the
press to the end as the window driver saw it (polling every 20 ms), the outputs written and,
with --strace, the system calls of the program's process during the run (strace -f -c
attached to it after its window is up and detached once the run has ended), per file.

  bench/program/wine_run.py --exe build-windows/vellotan.exe \
      --driver build-windows/windriver.exe [--strace] [--delete-sources] SOURCE_FOLDER TARGET DESTINATION [REPS]

Runs its own X server (Xvfb with openbox) and Wine prefix (/tmp/vellotan-bench-wineprefix
unless --prefix); the first run makes the prefix (about half a minute).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "win32"))
import run_wine  # noqa: E402

RADIOS = {"sgi": "单选框1", "pcx": "单选框2", "pbm": "单选框3", "pgm": "单选框4",
          "ppm": "单选框5", "png": "单选框6", "bmp": "单选框7", "pics": "单选框8",
          "tiff": "单选框9", "jpeg": "单选框10"}


def strace_summary(path):
    """Calls by name from strace -c's table, and the total."""
    calls = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and not line.startswith("100"):
                name = fields[-1]
                count = int(fields[3])
                calls[name] = count
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--prefix", default="/tmp/vellotan-bench-wineprefix")
    parser.add_argument("--strace", action="store_true")
    parser.add_argument("--trace", metavar="FILE",
                        help="instead of counting, write strace -f -tt's record of the run there "
                             "(with --trace-calls: of those calls only)")
    parser.add_argument("--trace-calls", default="all")
    parser.add_argument("--delete-sources", action="store_true",
                        help="tick delete-sources; each run converts a fresh copy of SOURCE_FOLDER")
    parser.add_argument("source")
    parser.add_argument("target", choices=sorted(RADIOS))
    parser.add_argument("destination")
    parser.add_argument("reps", nargs="?", type=int, default=1)
    args = parser.parse_args()
    exe, driver = os.path.abspath(args.exe), os.path.abspath(args.driver)
    names = sorted(n for n in os.listdir(args.source)
                   if os.path.isfile(os.path.join(args.source, n)))
    files = [run_wine.windows_path(os.path.join(args.source, n)) for n in names]
    with tempfile.TemporaryDirectory(prefix="vellotan-wine-bench-") as work:
        session = run_wine.Session(os.path.abspath(args.prefix), work)
        try:
            session.start_x()
            session.start_wine()
            for rep in range(args.reps):
                shutil.rmtree(args.destination, ignore_errors=True)
                os.makedirs(args.destination)
                subprocess.run(["sync"])
                load = open("/proc/loadavg").read().split()[0]
                run_files = files
                if args.delete_sources:
                    copy = os.path.join(work, "sources")
                    shutil.rmtree(copy, ignore_errors=True)
                    shutil.copytree(args.source, copy)
                    run_files = [run_wine.windows_path(os.path.join(copy, n)) for n in names]
                    subprocess.run(["sync"])
                program = run_wine.Program(session, exe, driver, args=run_files, cwd=work)
                listed = len(program.items("列表框1"))
                if args.delete_sources:
                    program.drive("click", "选择框1")
                program.drive("click", RADIOS[args.target])
                program.drive("settext", "编辑框1", run_wine.windows_path(args.destination))
                tracer = None
                trace = os.path.join(work, "strace.txt")
                if args.trace:
                    tracer = subprocess.Popen(["strace", "-f", "-tt", "-e", f"trace={args.trace_calls}",
                                               "-o", os.path.abspath(args.trace), "-p",
                                               str(program.proc.pid)],
                                              stderr=subprocess.DEVNULL)
                    time.sleep(2)
                elif args.strace:
                    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", trace, "-p",
                                               str(program.proc.pid)],
                                              stderr=subprocess.DEVNULL)
                    time.sleep(2)  # attached to every thread
                # Longer than the driver's usual minute: a traced run takes a few.
                out = subprocess.run(["wine", driver, "run", "1200000"], env=session.env,
                                     stdout=subprocess.PIPE, check=True,
                                     timeout=1300).stdout.decode("utf-8")
                if tracer:
                    tracer.send_signal(signal.SIGINT)
                    tracer.wait(30)
                milliseconds, status = out.strip().split("\t", 1)
                written = len(os.listdir(args.destination))
                line = (f"{args.target}: files {listed} written {written} seconds "
                        f"{int(milliseconds) / 1000:.3f} per_file_ms "
                        f"{int(milliseconds) / max(listed, 1):.2f} load {load} status {status}")
                if tracer and not args.trace:
                    calls = strace_summary(trace)
                    total = sum(calls.values())
                    top = sorted(calls.items(), key=lambda kv: -kv[1])[:8]
                    line += f"\n  calls per file {total / listed:.1f}: " + ", ".join(
                        f"{name} {count / listed:.1f}" for name, count in top)
                print(line, flush=True)
                program.close()
        finally:
            session.stop()


if __name__ == "__main__":
    main()
