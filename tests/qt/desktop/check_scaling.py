#!/usr/bin/env python3
"""Starts the program at several scale factors (QT_SCALE_FACTOR) in an X session of its own
(Xvfb with the openbox window manager) and checks that the window's outer size, the frame
openbox draws included, is the designed 439 x 427 at that scale, within one screen pixel.
The window manager draws its frame in screen pixels whatever the scale, so a frame taken off
in the wrong units shows here. Leaves a screenshot of each scale in the screenshot folder.

Exit status: 0 passed, 1 failed, 77 a tool is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"]
OUTER = (439, 427)
SCALES = ["1", "1.25", "1.5", "2"]


class Failure(Exception):
    pass


def poll(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


def run(args, env):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=30).stdout.decode(errors="replace")


def outer_geometry(wid, env):
    """The window's size with its frame, in screen pixels, or None while the frame is not
    known yet."""
    info = run(["xwininfo", "-id", str(wid)], env)
    size = [re.search(rf"{label}:\s+(\d+)", info) for label in ("Width", "Height")]
    extents = re.findall(r"\d+", run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"],
                                     env).partition("=")[2])
    if None in size or len(extents) != 4:
        return None
    left, right, top, bottom = map(int, extents)
    return (int(size[0].group(1)) + left + right, int(size[1].group(1)) + top + bottom)


def measure(program, scale, env, screenshot):
    child_env = dict(env, QT_SCALE_FACTOR=scale)
    child = subprocess.Popen([program], env=child_env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        wid = poll(lambda: run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                str(child.pid), "--name", "Vellotan"], env).split(),
                   20, f"the window at scale {scale}")[0]
        # The size settles once the window manager has told the program its frame: wait
        # until it holds still for a moment.
        last, steady = None, 0
        deadline = time.monotonic() + 20
        while steady < 5:
            if time.monotonic() > deadline:
                raise Failure(f"the window's size does not settle at scale {scale}: {last}")
            now = outer_geometry(wid, env)
            steady = steady + 1 if now and now == last else 0
            last = now
            time.sleep(0.1)
        x, y = (int(n) for n in re.findall(
            r"Absolute upper-left [XY]:\s+(-?\d+)", run(["xwininfo", "-id", wid], env)))
        extents = [int(n) for n in re.findall(r"\d+", run(
            ["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env).partition("=")[2])]
        run(["import", "-window", "root", "-crop",
             f"{last[0]}x{last[1]}+{x - extents[0]}+{y - extents[2]}", screenshot], env)
        return last
    finally:
        child.terminate()
        child.wait(10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print(f"SKIP: missing {', '.join(missing)} (installed by ./build.sh test)")
        return 77
    os.makedirs(args.screenshots, exist_ok=True)

    processes = []
    work = tempfile.mkdtemp(prefix="vellotan-scaling-")
    try:
        read_fd, write_fd = os.pipe()
        processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1440x24",
             "-nolisten", "tcp"], pass_fds=[write_fd], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise Failure("Xvfb did not start")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "WAYLAND_", "XDG_"))
               and k not in ("XAUTHORITY", "DESKTOP_SESSION", "SESSION_MANAGER")}
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(DISPLAY=":" + display, QT_QPA_PLATFORM="xcb", HOME=work,
                   XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   LC_ALL="C.UTF-8")
        processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        poll(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env),
             15, "openbox to manage the screen")

        problems = []
        for scale in SCALES:
            shot = os.path.join(args.screenshots, f"scale-{scale}.png")
            size = measure(args.program, scale, env, shot)
            wanted = tuple(n * float(scale) for n in OUTER)
            ok = all(abs(got - want) <= 1 for got, want in zip(size, wanted))
            print(f"scale {scale}: outer {size[0]} x {size[1]} screen pixels, "
                  f"designed {wanted[0]:g} x {wanted[1]:g}: {'ok' if ok else 'WRONG'}; {shot}")
            if not ok:
                problems.append(f"scale {scale}: outer size {size}, wanted {wanted}")
    except Failure as failure:
        problems = [str(failure)]
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    if problems:
        print("FAIL:\n  " + "\n  ".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
