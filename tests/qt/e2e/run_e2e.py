#!/usr/bin/env python3
"""End-to-end test of the converter as a user sees it.

Unpacks the Debian package that cpack built (`dpkg-deb -x`) into a temporary folder and checks
that the desktop entry names the unpacked program and icon. Then starts an X server (Xvfb) on a
free display with the openbox window manager and a session bus of its own, runs the real
program (the unpacked copy) and drives it the way a person would:

1. Drop: source images named with spaces, Chinese characters and GBK bytes (not UTF-8), plus
   files the list must refuse, are dragged from our drag source (e2e_dragsource) onto the
   source list with a real XDND drag. The target type and the destination folder are chosen
   with pointer clicks and the real folder dialog, the run is started with the Start button,
   and every output is decoded with ImageMagick and compared with its source. The folder
   dialog is shot in Chinese, and the run's progress is read off the session bus, as a dock
   reads it (the LauncherEntry signal).
2. Import: a folder tree is imported through the import panel (folder dialog, type boxes, the
   Import link) and converted next to each source with delete-sources on.
3. Open With: while the first window is open, a second copy of the program is started the way
   a file manager's "Open With" starts it, with paths and a file URL as arguments; it opens a
   window of its own whose list holds the accepted files, and converts them.

Screenshots of the window at each stage are written to the --screenshots folder.

Only the Python standard library is used. Exit status: 0 passed, 1 failed, 77 a tool of the
X session is missing.
"""

import argparse
import ctypes
import hashlib
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

MAIN_TITLE = "Vellotan图片格式批量转换工具 V1.1"
DEST_DIALOG_TITLE = "请选择一个待存放结果文件的文件夹"
IMPORT_DIALOG_TITLE = "请选择..."
OUTER_SIZE = (439, 427)
PANEL_OUTER_SIZE = (317, 198)
SCREEN = (1024, 768)
PARK = (SCREEN[0] - 4, SCREEN[1] - 4)  # a pointer spot away from every window
OVERALL_SECONDS = 240
APP_URI = "application://vellotan.desktop"

TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "convert", "identify",
         "dpkg-deb", "dbus-daemon", "dbus-monitor"]


class Failure(Exception):
    pass


_started = time.monotonic()


def log(message):
    print(f"[{time.monotonic() - _started:5.1f} s] {message}", flush=True)


# --- Control rectangles, in the main window's client area --------------------------------
#
# The layout gives each control's rectangle relative to its parent; the offsets of the group
# boxes are added here so that a control can be clicked at window coordinates.

def rect(parent, left, top, width, height):
    return (parent[0] + left, parent[1] + top, width, height)


WINDOW = (0, 0)
GROUP_MAIN = rect(WINDOW, 1, 2, 393, 430)  # 分组框1
GROUP_TARGET = rect(GROUP_MAIN, 3, 299, 240, 62)  # 分组框3
PANEL = rect(WINDOW, 1, 2, 311, 166)  # 分组框2
GROUP_TYPES = rect(PANEL, 6, 45, 297, 62)  # 分组框4

CONTROLS = {
    "按钮2": rect(WINDOW, 395, 13, 35, 19),  # Import
    "按钮1": rect(WINDOW, 395, 39, 35, 19),  # Remove
    "按钮5": rect(WINDOW, 395, 65, 35, 19),  # Clear
    "按钮3": rect(WINDOW, 329, 248, 40, 30),  # Browse
    "按钮4": rect(WINDOW, 257, 309, 112, 52),  # Start / Stop
    "列表框1": rect(GROUP_MAIN, 2, 12, 389, 208),
    # The top of the list's inside, where the first entry is drawn; away from the list's
    # frame, which changes with the keyboard focus.
    "列表框1 top": rect(GROUP_MAIN, 2 + 4, 12 + 4, 389 - 24, 16),
    "单选框11": rect(GROUP_MAIN, 15, 226, 120, 16),  # store in a chosen folder
    "单选框12": rect(GROUP_MAIN, 121, 226, 89, 16),  # store next to the source
    "选择框1": rect(GROUP_MAIN, 12, 281, 96, 16),  # delete sources
    "标签4": rect(GROUP_MAIN, 5, 365, 378, 65),  # status line
    "单选框6": rect(GROUP_TARGET, 193, 16, 44, 16),  # PNG
    "单选框9": rect(GROUP_TARGET, 49, 14, 44, 16),  # TIFF
    "选择框12": rect(PANEL, 186, 112, 117, 24),  # include subfolders
    "标签5": rect(PANEL, 30, 118, 60, 38),  # Import link
    "选择框2": rect(GROUP_TYPES, 3, 19, 44, 16),  # JPEG
    "选择框8": rect(GROUP_TYPES, 199, 19, 44, 16),  # PNG
    "选择框9": rect(GROUP_TYPES, 150, 19, 44, 16),  # BMP
}


def centre(name):
    x, y, w, h = CONTROLS[name]
    return (x + w // 2, y + h // 2)


def indicator(name):
    """The spot of a check box's or radio button's indicator, at the left of its rectangle."""
    x, y, _, h = CONTROLS[name]
    return (x + 7, y + h // 2)


# --- Processes ------------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # The X server, the window manager and the programs end with this driver even when it is
    # killed outright (a ctest timeout), so no stray X server keeps a display number.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    def __init__(self):
        self.running = []

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)
        self.running.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.running):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.running.clear()


def poll(condition, seconds, what, interval=0.05):
    """Calls condition until it gives a true value and returns that value; fails after
    `seconds` with a message naming `what`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(interval)


class LineReader:
    """Collects the output lines of a child process on a thread of its own."""

    def __init__(self, stream, strip=True):
        self.lines = queue.Queue()
        self.seen = []
        self.strip = strip
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode(errors="replace")
            self.lines.put(line.strip() if self.strip else line.rstrip("\n"))

    def all(self):
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        return self.seen

    def has(self, line):
        return line in self.all()

    def has_prefix(self, prefix):
        return any(line.startswith(prefix) for line in self.all())


# --- The X session --------------------------------------------------------------------------

class XSession:
    def __init__(self, procs, workdir):
        self.procs = procs
        self.env = None
        self.workdir = workdir

    def start(self):
        read_fd, write_fd = os.pipe()
        self.procs.start(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        # Xvfb picks a free display number and writes it once it accepts connections.
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            ready = threading.Event()

            def read_number():
                nonlocal number
                number = pipe.readline().strip()
                ready.set()

            threading.Thread(target=read_number, daemon=True).start()
            if not ready.wait(15) or not number:
                raise Failure("Xvfb did not start")
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP",
                            "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                            "QT_QPA_PLATFORM", "SESSION_MANAGER")}
        env.update(DISPLAY=":" + number.decode(), QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                   LANG="C.UTF-8", HOME=self.workdir,
                   XDG_CONFIG_HOME=os.path.join(self.workdir, "config"),
                   XDG_CACHE_HOME=os.path.join(self.workdir, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(self.workdir, "runtime"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env
        log(f"X server on display {env['DISPLAY']}")
        self.start_bus()
        self.procs.start(["openbox", "--sm-disable"], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             check=False),
             15, "openbox to manage the screen")

    def start_bus(self):
        """A session bus of the session's own, and a monitor that records every launcher
        entry signal sent on it."""
        daemon = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        address = LineReader(daemon.stdout)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = poll(
            lambda: address.lines.get() if not address.lines.empty() else None, 15,
            "the session bus to start")
        monitor = self.procs.start(
            ["dbus-monitor", "--session",
             "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.bus_monitor = LineReader(monitor.stdout, strip=False)
        # The monitor announces itself with a signal of the bus before anything else.
        poll(lambda: self.bus_monitor.has_prefix("signal"), 15, "the bus monitor to start")

    def launcher_updates(self):
        """The launcher entry updates seen on the bus so far, in order, as (object path,
        app URI, properties). dbus-monitor prints a signal as a header line and then its
        arguments indented, one value per line."""
        updates = []
        update = key = None
        for line in self.bus_monitor.all():
            if not line.startswith(" "):
                update = None
                if ("interface=com.canonical.Unity.LauncherEntry" in line
                        and "member=Update" in line):
                    path = re.search(r"path=([^;\s]+)", line)
                    update = {"path": path.group(1) if path else "", "uri": None,
                              "properties": {}}
                    updates.append(update)
                continue
            if update is None:
                continue
            text = line.strip()
            string = re.fullmatch(r'string "(.*)"', text)
            variant = re.fullmatch(r"variant\s+(\w+) (\S+)", text)
            if string and update["uri"] is None:
                update["uri"] = string.group(1)
            elif string:
                key = string.group(1)
            elif variant and key is not None:
                kind, raw = variant.groups()
                update["properties"][key] = (raw == "true" if kind == "boolean"
                                             else float(raw) if kind == "double" else int(raw))
                key = None
        return [(u["path"], u["uri"], u["properties"]) for u in updates]

    def run(self, args, check=True, binary=False):
        result = subprocess.run(args, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout if binary else result.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)])

    def windows_of(self, pid, name_regex):
        # --all: the window must match both the process and the name (xdotool's default is
        # either), so the windows of two copies of the program stay apart.
        out = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                        "--name", name_regex], check=False)
        return [int(w) for w in out.split()]

    def window_name(self, wid):
        return self.run(["xdotool", "getwindowname", str(wid)], check=False).strip()

    def client_geometry(self, wid):
        """Absolute position and size of a window's client area."""
        info = self.run(["xwininfo", "-id", str(wid)])

        def field(label):
            match = re.search(rf"{label}:\s+(-?\d+)", info)
            if not match:
                raise Failure(f"xwininfo gave no {label} for window {wid}")
            return int(match.group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def frame_extents(self, wid):
        out = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
        numbers = [int(n) for n in re.findall(r"\d+", out.partition("=")[2])]
        return tuple(numbers) if len(numbers) == 4 else None

    def outer_geometry(self, wid):
        """Position and size of the window with the frame openbox gives it."""
        x, y, w, h = self.client_geometry(wid)
        extents = self.frame_extents(wid)
        if extents is None:
            return None
        left, right, top, bottom = extents
        return (x - left, y - top, w + left + right, h + top + bottom)

    def pointer(self):
        found = re.search(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation"))
        return (int(found.group(1)), int(found.group(2))) if found else None

    def move_pointer(self, x, y):
        # xdotool's --sync waits for a motion event, which never comes (until its own long
        # time-out) when the pointer is already there.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click_at(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", "1")

    def capture(self, area):
        """The pixels of a screen area as raw RGB bytes."""
        x, y, w, h = area
        return self.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                         "+repage", "-depth", "8", "rgb:-"], binary=True)

    def screenshot(self, area, path, settle=True):
        """Saves a screen area as PNG, once two captures in a row agree (painting is done)."""
        if settle:
            previous = [None]

            def steady():
                now = self.capture(area)
                same = now == previous[0]
                previous[0] = now
                return same

            poll(steady, 5, "the screen to settle", interval=0.1)
        x, y, w, h = area
        self.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                  path])
        log(f"screenshot {path}")


# --- The program's window -------------------------------------------------------------------

class MainWindow:
    def __init__(self, session, pid, workdir):
        self.x = session
        self.pid = pid
        wids = poll(lambda: self.x.windows_of(pid, "^Vellotan"), 30, "the main window")
        if len(wids) != 1:
            raise Failure(f"expected one main window, found {wids}")
        self.wid = wids[0]
        title = self.x.window_name(self.wid)
        if title != MAIN_TITLE:
            raise Failure(f"window title {title!r}, expected {MAIN_TITLE!r}")

    def wait_outer_size(self, size, what):
        def right_size():
            geometry = self.x.outer_geometry(self.wid)
            return geometry if geometry and geometry[2:] == size else None

        try:
            return poll(right_size, 10, what)
        except Failure:
            raise Failure(f"{what}: outer size {self.x.outer_geometry(self.wid)}, "
                          f"expected {size}") from None

    def origin(self):
        x, y, _, _ = self.x.client_geometry(self.wid)
        return x, y

    def at(self, point):
        ox, oy = self.origin()
        return (ox + point[0], oy + point[1])

    def click(self, name, spot=centre):
        self.x.click_at(*self.at(spot(name)))

    def area(self, name):
        ox, oy = self.origin()
        x, y, w, h = CONTROLS[name]
        return (ox + x, oy + y, w, h)

    def capture(self, name):
        return self.x.capture(self.area(name))

    def park_pointer(self):
        self.x.move_pointer(*PARK)

    def screenshot(self, path):
        self.x.screenshot(self.x.outer_geometry(self.wid), path)

    def choose_folder(self, button, title, folder, screenshot=None):
        """Presses `button`, and in the folder dialog that opens types `folder` into its name
        field and confirms it."""
        self.click(button)

        def dialog():
            for wid in self.x.windows_of(self.pid, "."):
                if wid != self.wid and self.x.window_name(wid) == title:
                    return wid
            return None

        wid = poll(dialog, 15, f"the folder dialog {title!r}")
        def active():
            return self.x.run(["xdotool", "getactivewindow"], check=False).strip() == str(wid)

        try:
            poll(active, 3, "the folder dialog to take the keyboard")
        except Failure:
            # openbox normally focuses a new dialog; ask for it if it has not.
            self.x.xdotool("windowactivate", "--sync", wid)
            poll(active, 3, "the folder dialog to take the keyboard")
        if screenshot:
            self.x.screenshot(self.x.outer_geometry(wid), screenshot)
        self.x.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.x.xdotool("type", "--delay", "5", folder)
        # The file name completer may take the first Return to close its popup; the dialog
        # accepts the folder at the next one.
        for _ in range(3):
            self.x.xdotool("key", "Return")
            try:
                poll(lambda: wid not in self.x.windows_of(self.pid, "."), 2,
                     "the folder dialog to close")
                return
            except Failure:
                pass
        raise Failure(f"the folder dialog did not accept {folder!r}")


# --- Images ---------------------------------------------------------------------------------

def make_image(path, recipe, fmt):
    """Writes an image made by ImageMagick from `recipe` (its arguments before the output)."""
    subprocess.run(["convert", *recipe, f"{fmt}:{os.fsdecode(path)}"], check=True)


def decode(path):
    """Decodes an image with ImageMagick: (format, width, height, RGB bytes)."""
    spath = os.fsdecode(path)
    info = subprocess.run(["identify", "-format", "%m %w %h\n", spath], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if info.returncode != 0:
        raise Failure(f"identify cannot read {spath} (status {info.returncode}): "
                      f"{info.stderr.decode(errors='replace').strip()}")
    fmt, width, height = info.stdout.decode().splitlines()[0].split()
    pixels = subprocess.run(["convert", spath + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if pixels.returncode != 0 or not pixels.stdout:
        raise Failure(f"convert cannot decode {spath}: "
                      f"{pixels.stderr.decode(errors='replace').strip()}")
    pixels = pixels.stdout
    return fmt, int(width), int(height), pixels


def compare_pixels(expected, actual, lossy):
    """Fails unless the pixels agree: exactly for a lossless source, closely for a JPEG one
    (decoded by two different readers)."""
    _, width, height, want = expected
    if len(want) != len(actual):
        return f"{len(actual)} bytes of pixels, expected {len(want)}"
    diffs = [abs(a - b) for a, b in zip(want, actual)]
    worst = max(diffs)
    mean = sum(diffs) / len(diffs)
    if lossy:
        if worst > 16 or mean > 1.0:
            return f"pixels differ: largest {worst}, mean {mean:.2f}"
    elif worst:
        return f"pixels differ: largest {worst} in {sum(d > 0 for d in diffs)} values"
    return None


def check_output(path, fmt, expected, lossy, problems):
    try:
        got = decode(path)
    except Failure as e:
        problems.append(str(e))
        return
    name = os.fsdecode(path)
    if got[0] != fmt:
        problems.append(f"{name}: {got[0]}, expected {fmt}")
    if got[1:3] != expected[1:3]:
        problems.append(f"{name}: {got[1]}x{got[2]}, expected {expected[1]}x{expected[2]}")
    elif (why := compare_pixels(expected, got[3], lossy)):
        problems.append(f"{name}: {why}")


def uri_of(path):
    """A file URL as a file manager writes it: every byte outside the unreserved set
    percent-encoded, so a name that is not UTF-8 travels unchanged."""
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


GBK_NAME = "风景".encode("gbk")  # b"\xb7\xe7\xbe\xb0": not valid UTF-8


# --- Scenario 1: drag-and-drop, a chosen folder, PNG ----------------------------------------

def scenario_drop(x, window, drag_source, tmp, shots, procs):
    log("scenario drop")
    src = os.path.join(tmp, "drop sources")
    os.makedirs(src)
    dest = os.path.join(tmp, "out 1")
    os.makedirs(dest)
    bsrc = os.fsencode(src)

    # name, ImageMagick recipe, format written, lossy source
    accepted = [
        (b"photo one.jpg", ["-size", "64x48", "gradient:#c03020-#2040e0"], "jpg", True),
        ("图片 二.png".encode(), ["-size", "50x30", "xc:white", "-fill", "#3080c0", "-draw",
                                "rectangle 5,5 30,20"], "png", False),
        (GBK_NAME + b".bmp", ["-size", "40x40", "radial-gradient:yellow-green"], "bmp3", False),
        (b"scan.TIF", ["-size", "33x21", "gradient:white-#102030"], "tiff", False),
        (b"grey.pgm", ["-size", "20x10", "gradient:black-white"], "pgm", False),
    ]
    for name, recipe, fmt, _ in accepted:
        make_image(os.path.join(bsrc, name), recipe, fmt)
    # Refused by the list: an extension in mixed case and a type it does not know.
    make_image(os.path.join(bsrc, b"mixed.Jpg"), ["-size", "8x8", "xc:red"], "jpg")
    with open(os.path.join(bsrc, b"notes.txt"), "w") as f:
        f.write("not an image\n")
    # Taken by the list, but no picture: its conversion fails and is reported.
    with open(os.path.join(bsrc, b"broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n this is not a complete PNG file")

    expected = {os.path.join(os.fsencode(dest), n.rpartition(b".")[0] + b".png"):
                (decode(os.path.join(bsrc, n)), lossy) for n, _, _, lossy in accepted}
    before = {n: digest(os.path.join(bsrc, n)) for n in os.listdir(bsrc)}

    dropped = [os.path.join(bsrc, n) for n, _, _, _ in accepted[:2]]
    dropped += [os.path.join(bsrc, b"broken.png"), os.path.join(bsrc, b"mixed.Jpg"),
                os.path.join(bsrc, b"notes.txt")]
    dropped += [os.path.join(bsrc, n) for n, _, _, _ in accepted[2:]]
    uris = [uri_of(p) for p in dropped] + ["http://example.org/remote.png"]
    uri_list = os.path.join(tmp, "drop.urilist")
    with open(uri_list, "w") as f:
        f.write("".join(u + "\r\n" for u in uris))

    drag_and_drop(x, window, drag_source, uri_list, procs)
    window.park_pointer()

    window.click("单选框6", indicator)  # PNG
    window.choose_folder("按钮3", DEST_DIALOG_TITLE, dest,
                         screenshot=os.path.join(shots, "folder-dialog.png"))
    window.park_pointer()
    window.screenshot(os.path.join(shots, "main-dropped.png"))

    updates_before = len(x.launcher_updates())
    run_and_wait(window, expected.keys())
    window.screenshot(os.path.join(shots, "after-drop-run.png"))

    problems = []
    # Every entry of the list is taken up, the broken one too.
    check_launcher_progress(x, updates_before, len(expected) + 1, problems)
    for path, (source, lossy) in expected.items():
        check_output(path, "PNG", source, lossy, problems)
    made = set(os.listdir(os.fsencode(dest)))
    extra = made - {os.path.basename(p) for p in expected}
    if extra:
        problems.append("unexpected files in the destination: "
                        + ", ".join(os.fsdecode(n) for n in sorted(extra)))
    after = {n: digest(os.path.join(bsrc, n)) for n in os.listdir(bsrc)}
    if after != before:
        problems.append("the sources changed although delete-sources was off")
    log(f"scenario drop: {len(expected)} outputs checked, {len(problems)} problems")
    return problems


def check_launcher_progress(x, before, total, problems):
    """The progress of the run as a dock sees it on the bus, from update number `before` on:
    done / total and the files still to convert as each entry is taken up, then cleared."""
    def cleared():
        updates = x.launcher_updates()[before:]
        return updates if updates and updates[-1][2].get("progress-visible") is False else None

    try:
        updates = poll(cleared, 10, "the launcher entry to be cleared")
    except Failure as e:
        problems.append(f"launcher entry: {e}; seen {x.launcher_updates()[before:]}")
        return
    seen = [(p.get("progress-visible"), p.get("count-visible"), p.get("count"),
             round(p.get("progress", -1.0), 4)) for _, _, p in updates]
    want = [(True, True, total - done, round(done / total, 4)) for done in range(total)]
    want.append((False, False, 0, 0.0))
    if seen != want:
        problems.append(f"launcher entry updates {seen}, expected {want}")
    for path, uri, _ in updates:
        if uri != APP_URI or not re.fullmatch(r"/com/canonical/unity/launcherentry/\d+", path):
            problems.append(f"launcher entry update from {path} for {uri!r}")
            break
    log(f"launcher entry: {len(updates)} updates")


def drag_and_drop(x, window, drag_source, uri_list, procs):
    list_empty = window.capture("列表框1 top")
    proc = procs.start([drag_source, uri_list], env=x.env, stdout=subprocess.PIPE)
    out = LineReader(proc.stdout)
    poll(lambda: out.has("ready"), 15, "the drag source to start")
    wid = poll(lambda: x.windows_of(proc.pid, "e2e drag source"), 10,
               "the drag source window")[0]
    x.xdotool("windowmove", "--sync", wid, 700, 120)
    sx, sy, sw, sh = poll(lambda: g if (g := x.client_geometry(wid))[0] >= 600 else None,
                          5, "the drag source to move")
    start = (sx + sw // 2, sy + sh // 2)
    target = window.at(centre("列表框1"))

    x.move_pointer(*start)
    x.xdotool("mousedown", "1")
    poll(lambda: out.has("started"), 10, "the drag to start")
    steps = 12
    for i in range(1, steps + 1):
        x.move_pointer(start[0] + (target[0] - start[0]) * i // steps,
                       start[1] + (target[1] - start[1]) * i // steps)
    # The list says whether it takes the drop in answer to the pointer's position; nudge the
    # pointer within the list until it has.
    nudge = [0]

    def accepted():
        if out.has("accepted"):
            return True
        nudge[0] ^= 1
        x.move_pointer(target[0] + nudge[0] * 3, target[1])
        return False

    try:
        poll(accepted, 10, "the source list to accept the drag", interval=0.1)
    finally:
        x.xdotool("mouseup", "1")
    poll(lambda: out.has("finished copy") or out.has("finished none"), 10,
         "the drag to finish")
    if not out.has("finished copy"):
        raise Failure(f"the drop was not taken (drag source said {out.seen})")
    # The list fetches the dropped data from the drag source after the drop: the source
    # stays until the entries are in the list.
    try:
        poll(lambda: window.capture("列表框1 top") != list_empty, 10,
             "the dropped files in the list")
    finally:
        proc.terminate()
        proc.wait(5)
    log("dropped by XDND")


def run_and_wait(window, outputs):
    """Presses Start and waits until every output is there and the run has given the
    controls back (Remove is enabled again: the run's last step)."""
    window.park_pointer()
    remove_idle = window.capture("按钮1")
    window.click("按钮4")
    window.park_pointer()
    started = time.monotonic()
    poll(lambda: all(os.path.exists(p) for p in outputs), 60, "the outputs")
    poll(lambda: window.capture("按钮1") == remove_idle, 30, "the run to end")
    log(f"run ended after {time.monotonic() - started:.1f} s")


# --- Scenario 2: folder import, next to the sources, delete sources, TIFF -------------------

def scenario_import(x, window, tmp, shots):
    log("scenario import")
    # Empties the list left by the first scenario.
    window.click("按钮5")
    window.park_pointer()

    tree = os.fsencode(os.path.join(tmp, "import tree"))
    # relative path, ImageMagick recipe, format written, lossy, imported (JPEG, PNG, BMP ticked)
    files = [
        (b"a.jpg", ["-size", "30x20", "gradient:blue-yellow"], "jpg", True, True),
        (b"Sub Dir/b.png", ["-size", "17x9", "xc:#804020"], "png", False, True),
        ("Sub Dir/深层/c.JPEG".encode(), ["-size", "24x24", "gradient:red-black"], "jpg", True,
         True),
        ("Sub Dir/深层/d.bmp".encode(), ["-size", "12x30", "gradient:#00ff00-#ff00ff"], "bmp3",
         False, True),
        (b".hidden/e.png", ["-size", "10x10", "xc:#123456"], "png", False, True),
        (GBK_NAME + b"/h.PNG", ["-size", "16x8", "gradient:gray20-gray90"], "png", False, True),
        (b"f.ppm", ["-size", "8x8", "xc:blue"], "ppm", False, False),
        (b"Sub Dir/g.tif", ["-size", "8x8", "xc:green"], "tiff", False, False),
    ]
    expected = {}
    untouched = {}
    for rel, recipe, fmt, lossy, imported in files:
        path = os.path.join(tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make_image(path, recipe, fmt)
        if imported:
            out = path.rpartition(b".")[0] + b".tif"
            expected[out] = (path, decode(path), lossy)
        else:
            untouched[path] = digest(path)

    start_idle = window.capture("按钮4")
    list_empty = window.capture("列表框1 top")
    window.choose_folder("按钮2", IMPORT_DIALOG_TITLE, os.fsdecode(tree))
    window.wait_outer_size(PANEL_OUTER_SIZE, "the window with the import panel open")
    for box in ("选择框2", "选择框8", "选择框9"):  # JPEG, PNG, BMP
        window.click(box, indicator)
    window.park_pointer()
    window.screenshot(os.path.join(shots, "import-panel.png"))

    window.click("标签5")  # the Import link acts on release
    window.park_pointer()
    window.wait_outer_size(OUTER_SIZE, "the window after the Import link")
    # The import is over when Start is enabled again and the list holds entries; the list
    # then stays as it is.
    last = [None]

    def imported():
        now = window.capture("列表框1 top")
        done = (now == last[0] and now != list_empty
                and window.capture("按钮4") == start_idle)
        last[0] = now
        return done

    poll(imported, 30, "the import to finish", interval=0.2)
    window.screenshot(os.path.join(shots, "after-import.png"))

    window.click("单选框9", indicator)  # TIFF
    window.click("单选框12", indicator)  # next to each source
    window.click("选择框1", indicator)  # delete sources
    run_and_wait(window, expected.keys())
    window.screenshot(os.path.join(shots, "after-import-run.png"))

    problems = []
    for out, (source, decoded, lossy) in expected.items():
        if os.path.exists(source):
            problems.append(f"{os.fsdecode(source)} was not deleted")
        check_output(out, "TIFF", decoded, lossy, problems)
    for path, before in untouched.items():
        if not os.path.exists(path) or digest(path) != before:
            problems.append(f"{os.fsdecode(path)} of a type not ticked was changed")
    log(f"scenario import: {len(expected)} outputs checked, {len(problems)} problems")
    return problems


# --- Scenario 3: Open With, a second window ------------------------------------------------

def scenario_open_with(x, installed, tmp, shots, procs):
    """Starts a second copy of the program as a file manager's "Open With" does, while the
    first window stays open, and converts what its list took in."""
    log("scenario open with")
    folder = os.fsencode(os.path.join(tmp, "opened"))
    os.makedirs(folder)
    dest = os.path.join(tmp, "out 3")
    os.makedirs(dest)
    # name, ImageMagick recipe, format written, how it is passed
    accepted = [
        (b"first one.jpg", ["-size", "31x17", "gradient:#ff8000-#0080ff"], "jpg", "absolute"),
        (GBK_NAME + b" two.png", ["-size", "9x13", "xc:#40c080"], "png", "url"),
        (b"third.bmp", ["-size", "14x6", "gradient:black-#ff00ff"], "bmp3", "relative"),
    ]
    arguments = []
    for name, recipe, fmt, how in accepted:
        path = os.path.join(folder, name)
        make_image(path, recipe, fmt)
        arguments.append(uri_of(path) if how == "url" else name if how == "relative" else path)
    # Refused by the filter although they are pictures: had they been taken, their outputs
    # would show in the destination.
    for name in (b"picture.txt", b"mixed.Png"):
        make_image(os.path.join(folder, name), ["-size", "5x5", "xc:red"], "png")
        arguments.append(os.path.join(folder, name))
    expected = {os.path.join(os.fsencode(dest), n.rpartition(b".")[0] + b".png"):
                decode(os.path.join(folder, n)) for n, _, _, _ in accepted}

    program = procs.start([installed, *arguments], env=x.env, cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = MainWindow(x, program.pid, tmp)
    window.wait_outer_size(OUTER_SIZE, "the second window at start")
    window.park_pointer()
    window.screenshot(os.path.join(shots, "open-with.png"))

    window.click("单选框6", indicator)  # PNG
    window.choose_folder("按钮3", DEST_DIALOG_TITLE, dest)
    run_and_wait(window, expected.keys())

    problems = []
    for path, source in expected.items():
        check_output(path, "PNG", source, source[0] == "JPEG", problems)
    made = set(os.listdir(os.fsencode(dest)))
    extra = made - {os.path.basename(p) for p in expected}
    if extra:
        problems.append("opened with files the filter refuses: "
                        + ", ".join(os.fsdecode(n) for n in sorted(extra)))
    x.xdotool("windowactivate", "--sync", window.wid)
    x.xdotool("key", "alt+F4")
    poll(lambda: program.poll() is not None, 10, "the second program to end")
    if program.returncode != 0:
        problems.append(f"the second program ended with status {program.returncode}")
    log(f"scenario open with: {len(expected)} outputs checked, {len(problems)} problems")
    return problems


# --- Install --------------------------------------------------------------------------------

def desktop_entry(path):
    """The keys of a desktop file's [Desktop Entry] group."""
    keys = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                keys[key.strip()] = value.strip()
    return keys


def install(package_dir, root):
    """Unpacks the Debian package under `root`, as dpkg would install it under /; gives the
    unpacked program and the problems found with the desktop entry."""
    debs = [f for f in os.listdir(package_dir) if f.endswith(".deb")] if os.path.isdir(
        package_dir) else []
    if len(debs) != 1:
        raise Failure(f"expected one Debian package in {package_dir}, found {debs}")
    deb = os.path.join(package_dir, debs[0])
    result = subprocess.run(["dpkg-deb", "-x", deb, root], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise Failure("dpkg-deb -x failed:\n" + result.stdout.decode(errors="replace"))
    prefix = os.path.join(root, "usr")
    problems = []
    program = os.path.join(prefix, "bin", "vellotan")
    if not os.access(program, os.X_OK):
        raise Failure(f"no program installed at {program}")
    desktop = os.path.join(prefix, "share", "applications", "vellotan.desktop")
    if not os.path.exists(desktop):
        return program, [f"no desktop entry installed at {desktop}"]
    entry = desktop_entry(desktop)
    # A launcher finds the program on the PATH by its name and hands it the chosen files.
    if entry.get("Exec") != "vellotan %F":
        problems.append(f"desktop entry Exec={entry.get('Exec')!r}, expected 'vellotan %F'")
    icon = entry.get("Icon", "")
    icons = [os.path.join(prefix, "share", "icons", "hicolor", f"{n}x{n}", "apps", icon + ".png")
             for n in (48, 64, 128, 256)]
    missing = [i for i in icons if not os.path.exists(i)]
    if not icon or missing:
        problems.append(f"desktop entry Icon={icon!r}: no icon at {', '.join(missing)}")
    if shutil.which("desktop-file-validate"):
        check = subprocess.run(["desktop-file-validate", desktop], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        if check.returncode != 0 or check.stdout.strip():
            problems.append("desktop-file-validate: " + check.stdout.decode(errors="replace"))
    else:
        log("desktop-file-validate not installed: desktop entry not validated")
    log(f"unpacked {debs[0]} under {root}")
    return program, problems


# --- Main -----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package-dir", required=True,
                        help="the folder holding the Debian package built by cpack")
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    args.drag_source = os.path.abspath(args.drag_source)

    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        log(f"SKIP: missing {', '.join(missing)} (installed by ./build.sh test)")
        return 77

    def out_of_time(*_):
        raise Failure(f"the test took longer than {OVERALL_SECONDS} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.alarm(OVERALL_SECONDS)

    shots = os.path.abspath(args.screenshots)
    os.makedirs(shots, exist_ok=True)
    for old in os.listdir(shots):
        if old.endswith(".png"):
            os.remove(os.path.join(shots, old))
    tmp = tempfile.mkdtemp(prefix="vellotan-e2e-")
    procs = Processes()
    x = None
    program = None
    try:
        installed, problems = install(args.package_dir, os.path.join(tmp, "root"))
        x = XSession(procs, tmp)
        x.start()
        workdir = os.path.join(tmp, "cwd")
        os.makedirs(workdir)
        program_log = open(os.path.join(tmp, "program.log"), "wb")
        program = procs.start([installed], env=x.env, cwd=workdir, stdout=program_log,
                              stderr=subprocess.STDOUT)
        window = MainWindow(x, program.pid, tmp)
        window.wait_outer_size(OUTER_SIZE, "the main window at start")
        window.park_pointer()
        window.screenshot(os.path.join(shots, "main-start.png"))

        # A scenario whose outputs are wrong still leaves the window in a known state, so
        # both run and every problem is reported.
        problems += scenario_drop(x, window, args.drag_source, tmp, shots, procs)
        problems += scenario_import(x, window, tmp, shots)
        problems += scenario_open_with(x, installed, tmp, shots, procs)

        if program.poll() is not None:
            raise Failure(f"the program ended early with status {program.returncode}")
        # Closed as a user closes it: openbox's Close (Alt+F4) asks the window to close.
        x.xdotool("windowactivate", "--sync", window.wid)
        x.xdotool("key", "alt+F4")
        poll(lambda: program.poll() is not None, 10, "the program to end")
        if program.returncode != 0:
            problems.append(f"the program ended with status {program.returncode}")
        if problems:
            raise Failure("\n  " + "\n  ".join(problems))
        log("PASS")
        return 0
    except Failure as e:
        log(f"FAIL: {e}")
        if program is not None and program.poll() is None:
            # Stopped while driving the window: show what the screen looked like.
            try:
                x.screenshot((0, 0, *SCREEN), os.path.join(shots, "failure.png"), settle=False)
            except Exception as shot_error:  # the failure report matters more
                log(f"(no failure screenshot: {shot_error})")
        if program is not None:
            with open(os.path.join(tmp, "program.log"), "rb") as f:
                text = f.read().decode(errors="replace")
            if text.strip():
                log("program output:\n" + text)
        return 1
    finally:
        signal.alarm(0)
        procs.stop_all()
        if args.keep:
            log(f"kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
