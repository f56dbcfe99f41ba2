#!/usr/bin/env python3
"""End-to-end test of the Windows program under Wine.

Starts an X server (Xvfb) with the openbox window manager, runs vellotan.exe under Wine in a
prefix of its own and reads the window from outside with windriver.exe, a small Win32
program run under the same prefix: the window's title and outer size, every control's class,
parent, rectangle, caption and state, list entries. It presses buttons and links through
window messages, answers the shell's folder picker, drops files on the source list with a
real XDND drag from an X client, starts the program with files on its command line, and
saves screenshots of what it sees.

Exit status 0 when every check passed, 1 otherwise, 77 when a tool is missing.
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from urllib.parse import quote

SCREEN = (1024, 768)
TOOLS = ["Xvfb", "openbox", "xdotool", "import", "convert", "identify", "wine", "wineserver",
         "wineboot"]

# The window's controls as the layout oracle shared with the Linux window's and the memory
# window's tests gives them: name, class, parent (empty: the window), left, top, width, height,
# caption (None: not compared here), ticked or selected at start, visible at start.
ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                      "window_layout.tsv")
WIN32_CLASS = {"group": "Button", "button": "Button", "check": "Button", "radio": "Button",
               "label": "Static", "link": "Static", "edit": "Edit", "list": "ListBox"}


def read_oracle():
    rows = []
    with open(ORACLE, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, kind, parent, left, top, width, height, ticked, visible, caption = line.split("\t")
            if kind == "window":
                continue
            rows.append((name, WIN32_CLASS[kind], "" if parent == "主窗口" else parent, int(left),
                         int(top), int(width), int(height), None if caption == "-" else caption,
                         ticked == "1", visible == "1"))
    return rows


LAYOUT = read_oracle()
TITLE = "Vellotan图片格式批量转换工具 V1.1"
SKIN_BACKGROUND = (0xF3, 0xF5, 0xF8)
START_BLUE = (0x2F, 0x6D, 0xB3)
IMPORT_TITLE = "请选择..."
BROWSE_TITLE = "请选择一个待存放结果文件的文件夹"


class Failure(Exception):
    pass


class Done(Exception):
    """The one scenario asked for has run."""


def log(message):
    print(f"[wine] {message}", flush=True)


_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # The X server and the programs end with this script even when it is killed outright.
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def poll(condition, seconds, what, interval=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(interval)


class Session:
    """An X server with a window manager, and a Wine prefix whose programs show on it."""

    def __init__(self, prefix, work):
        self.procs = []
        self.program_logs = []
        self.work = work
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        # Wine's menu builder would copy the prefix's shortcuts, file
                        # associations and icons into the build machine's home.
                        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        # A home of the session's own: whatever the programs write into a user's home lands
        # there, never in the home of the machine running the tests.
        # It lives beside the prefix and is emptied for each run: the prefix links the user's
        # Desktop and Documents to it when it is made, and the shell's folder picker fails on
        # links to a home that is gone.
        self.home = prefix.rstrip(os.sep) + "-home"
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"))

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("env", self.env)
        proc = subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)
        self.procs.append(proc)
        return proc

    def start_x(self):
        read_fd, write_fd = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                    f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
                   pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = []
        with os.fdopen(read_fd, "rb") as pipe:
            reader = threading.Thread(target=lambda: number.append(pipe.readline().strip()),
                                      daemon=True)
            reader.start()
            reader.join(15)
        if not number or not number[0]:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number[0].decode()
        log(f"X server on display {self.env['DISPLAY']}")
        self.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def start_wine(self):
        prefix = self.env["WINEPREFIX"]
        # A server left from an earlier run would keep its own display.
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            log("making the Wine prefix (once)")
            subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)
        # A prefix made in an earlier run under another home links to that home: the links
        # follow this run's.
        users = os.path.join(prefix, "drive_c", "users")
        for user in os.listdir(users) if os.path.isdir(users) else []:
            for name in os.listdir(os.path.join(users, user)):
                link = os.path.join(users, user, name)
                if os.path.islink(link) and not os.path.exists(link):
                    os.remove(link)
                    os.symlink(self.home, link)
        # A program that crashes ends with Wine's report of the crash on its output, instead of
        # waiting behind a crash dialog, frozen, for a click.
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v",
                        "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"], env=self.env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)

    def crashes(self):
        """Wine's reports of the crashes of the programs started so far."""
        reports = []
        for path in self.program_logs:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", errors="replace")
            at = text.find("Unhandled")
            if at >= 0:
                reports.append(f"{os.path.basename(path)}:\n" + text[max(at - 200, 0):at + 4000])
        return reports

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def run(self, args, check=True, cwd=None):
        done = subprocess.run(args, env=self.env, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60)
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(args)} ended with {done.returncode}")
        return done.stdout.decode("utf-8", errors="replace")

    def pixel(self, x, y):
        raw = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"1x1+{x}+{y}",
                              "+repage", "-depth", "8", "rgb:-"], env=self.env,
                             stdout=subprocess.PIPE, check=True).stdout
        return tuple(raw[:3])

    def pixels(self, area):
        """The screen's pixels in an area, as (r, g, b) tuples row by row."""
        x, y, w, h = area
        raw = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                              "+repage", "-depth", "8", "rgb:-"], env=self.env,
                             stdout=subprocess.PIPE, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, w * h * 3, 3)]

    def screenshot(self, area, path):
        x, y, w, h = area
        subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                        "+repage", path], env=self.env, check=True)
        log(f"screenshot {path}")


class Program:
    """vellotan.exe under Wine, read and driven through windriver.exe."""

    def __init__(self, session, exe, driver, args=(), cwd=None):
        self.session = session
        self.driver = driver
        # Its output (Wine's report of a crash among it) goes to a file of its own.
        log_path = os.path.join(session.work, f"program-{len(session.program_logs) + 1}.log")
        session.program_logs.append(log_path)
        with open(log_path, "wb") as output:
            self.proc = session.start(["wine", exe, *args], cwd=cwd, stdout=output,
                                      stderr=subprocess.STDOUT)
        try:
            self.drive("wait", "60000")
        except Failure:
            # Say what is on the screen instead, and how the program is, so that a window that
            # never came can be told from one that came late or a dialog in its place.
            state = "still running" if self.proc.poll() is None else \
                f"ended with {self.proc.returncode}"
            shown = self.drive("windows", check=False).strip().replace("\n", "; ")
            with open(log_path, "rb") as f:
                output = f.read()[-2000:].decode("utf-8", errors="replace").strip()
            log(f"no window within 60 s: the program is {state}; on the screen: "
                f"{shown or 'nothing'}; its output: {output or 'none'}")
            raise

    def drive(self, *args, check=True):
        return self.session.run(["wine", self.driver, *args], check=check)

    def dump(self):
        window, controls = None, {}
        for line in self.drive("dump").splitlines():
            fields = line.split("\t")
            if fields[0] == "window":
                window = {"title": fields[1], "outer": tuple(map(int, fields[2].split(",")))}
            elif fields[0] == "control":
                controls[fields[1]] = {
                    "class": fields[2], "parent": fields[3],
                    "rect": tuple(map(int, fields[4].split(","))),
                    "visible": fields[5] == "1", "enabled": fields[6] == "1",
                    "checked": fields[7] == "1", "text": fields[8].replace("\\n", "\n")}
        if window is None:
            raise Failure("the window was not found")
        return window, controls

    def outer_size(self):
        return self.dump()[0]["outer"][2:]

    def wait_outer_size(self, size, what):
        poll(lambda: self.outer_size() == size, 10, f"the window to measure {size} ({what})")

    def items(self, name):
        return [line for line in self.drive("items", name).split("\n") if line]

    def rect(self, name):
        return tuple(map(int, self.drive("rect", name).strip().split(",")))

    def outer_area(self):
        left, top, width, height = self.dump()[0]["outer"]
        # openbox draws its title bar above the area Wine reports as the window.
        return (max(left - 8, 0), max(top - 30, 0), width + 16, height + 38)

    def close(self):
        self.drive("close")
        try:
            return self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was closed")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check(problems, condition, message):
    if not condition:
        problems.append(message)
        log("FAILED: " + message)


def check_circles(problems, program, session, where):
    """Each radio button of the destination pair draws its circle and takes the mouse there,
    although the first one's rectangle reaches over the second one's circle."""
    for name in ("单选框11", "单选框12", "单选框10"):
        x, y, w, h = program.rect(name)
        circle = (x, y, min(h, w), h)
        drawn = sum(p != SKIN_BACKGROUND for p in session.pixels(circle))
        check(problems, drawn >= h,
              f"{name}{where}: no circle drawn ({drawn} pixels off the background)")
        at = program.drive("at", str(x + h // 2), str(y + h // 2)).strip()
        check(problems, at == name, f"{name}{where}: its circle belongs to {at}")


# --- Scenarios ------------------------------------------------------------------------------

def scenario_layout(program, session, shots, work, prefix):
    problems = []
    window, controls = program.dump()
    check(problems, window["title"] == TITLE, f"title {window['title']!r}")
    check(problems, window["outer"][2:] == (439, 427), f"outer size {window['outer'][2:]}")
    check(problems, len(controls) == len(LAYOUT), f"{len(controls)} controls, not {len(LAYOUT)}")
    for name, cls, parent, left, top, width, height, caption, on, visible in LAYOUT:
        found = controls.get(name)
        if found is None:
            check(problems, False, f"{name} is missing")
            continue
        check(problems, found["class"] == cls, f"{name}: class {found['class']}")
        check(problems, found["parent"] == parent, f"{name}: parent {found['parent']!r}")
        check(problems, found["rect"] == (left, top, width, height),
              f"{name}: rectangle {found['rect']}")
        if caption is not None:
            check(problems, found["text"] == caption, f"{name}: caption {found['text']!r}")
        check(problems, found["checked"] == on, f"{name}: ticked {found['checked']}")
        check(problems, found["visible"] == visible, f"{name}: visible {found['visible']}")
        check(problems, found["enabled"], f"{name} is disabled")
    credit = controls.get("标签3", {}).get("text", "")
    check(problems, len(credit.split("\n")) > 4 and all(len(line) <= 1 for line in credit.split("\n")),
          f"credit column {credit!r} is not one character a line")

    # The skin: its file is gone from the current folder and from the temporary folder, the
    # window and its controls carry the skin's background, the Start button its blue.
    check(problems, not os.path.exists(os.path.join(work, "pf.skn")), "pf.skn left in the current folder")
    left_behind = [d for root, dirs, _ in os.walk(os.path.join(prefix, "drive_c", "users"))
                   for d in dirs if d.startswith("vellotan-")]
    check(problems, not left_behind, f"skin folders left behind: {left_behind}")
    x, y, w, h = program.rect("标签3")
    check(problems, session.pixel(x + 2, y + h - 3) == SKIN_BACKGROUND,
          f"credit column background {session.pixel(x + 2, y + h - 3)}")
    x, y, w, h = program.rect("列表框1")
    check(problems, session.pixel(x + w // 2, y + h // 2) == SKIN_BACKGROUND,
          f"source list background {session.pixel(x + w // 2, y + h // 2)}")
    x, y, w, h = program.rect("按钮4")
    check(problems, session.pixel(x + 6, y + h // 2) == START_BLUE,
          f"Start button colour {session.pixel(x + 6, y + h // 2)}")
    x, y, w, h = program.rect("按钮1")
    check(problems, session.pixel(x + 3, y + h // 2) != SKIN_BACKGROUND,
          "the Remove button took the skin's colour")
    check_circles(problems, program, session, "")
    session.screenshot(program.outer_area(), os.path.join(shots, "main.png"))
    return problems


def scenario_import_panel(program, session, shots, work):
    problems = []
    folder = os.path.join(work, "导入 folder")
    os.makedirs(folder, exist_ok=True)
    # Cancelling the picker changes nothing.
    program.drive("post-click", "按钮2")
    program.drive("cancel", IMPORT_TITLE)
    time.sleep(0.5)
    check(problems, program.outer_size() == (439, 427), "cancelling the picker resized the window")
    # A folder: the window shrinks around the panel, which shows the folder with a backslash.
    program.drive("post-click", "按钮2")
    program.drive("choose", IMPORT_TITLE, windows_path(folder))
    program.wait_outer_size((317, 198), "panel open")
    _, controls = program.dump()
    check(problems, controls["分组框2"]["visible"], "the panel is not shown")
    check(problems, not controls["列表框2"]["visible"], "the work queue is shown")
    check(problems, controls["编辑框2"]["text"] == windows_path(folder) + "\\",
          f"import folder {controls['编辑框2']['text']!r}")
    session.screenshot(program.outer_area(), os.path.join(shots, "import-panel.png"))
    # The Cancel link acts when the button comes up.
    program.drive("press", "标签6")
    check(problems, program.outer_size() == (317, 198), "Cancel acted on the press")
    program.drive("release", "标签6")
    program.wait_outer_size((439, 421), "panel cancelled")
    check(problems, not program.dump()[1]["分组框2"]["visible"], "the panel stayed open")
    return problems


# The stops of the Tab key as the window reads: the list, its three buttons, the destination
# pair (one stop), its folder and Browse, the delete box, the convert-to group (one stop, at the
# button that is on) and Start; in the import panel the folder, the types row by row with their
# two links, the subfolder box, Import and Cancel.
MAIN_STOPS = ["列表框1", "按钮2", "按钮1", "按钮5", "单选框11", "编辑框1", "按钮3", "选择框1",
              "单选框7", "按钮4"]
PANEL_STOPS = ["编辑框2", "选择框2", "选择框11", "选择框10", "选择框9", "选择框8", "选择框7",
               "选择框4", "选择框6", "选择框3", "选择框5", "标签1", "标签2", "选择框12", "标签5",
               "标签6"]


class Keyboard:
    """Real key presses from the X server into the program's window, as a user types them."""

    def __init__(self, session, program):
        self.session, self.program = session, program
        wid = poll(lambda: session.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "Vellotan"], check=False).split(), 15,
                   "the window on the X server")
        self.wid = wid[0]

    def press(self, *keys):
        self.session.run(["xdotool", "windowactivate", "--sync", self.wid], check=False)
        for key in keys:
            self.session.run(["xdotool", "key", "--clearmodifiers", key])
            time.sleep(0.15)

    def focus(self):
        return self.program.drive("focus").strip()

    def walk(self, key, count):
        """The controls the keyboard reaches pressing `key` `count` times."""
        reached = []
        for _ in range(count):
            self.press(key)
            reached.append(self.focus())
        return reached


def scenario_keyboard(session, exe, driver, shots, work):
    """The window from the keyboard alone, with key presses from the X server."""
    problems = []
    folder = os.path.join(work, "键盘 导入")
    os.makedirs(folder, exist_ok=True)
    for name in ("k1.jpg", "k2.png"):
        make_photo(os.path.join(folder, name), (16, 16), "jpeg" if name.endswith("jpg") else "png")
    program = Program(session, exe, driver, cwd=work)
    keys = Keyboard(session, program)
    keys.press()  # the window active
    check(problems, keys.focus() == MAIN_STOPS[0], f"the keyboard starts at {keys.focus()}")
    reached = keys.walk("Tab", len(MAIN_STOPS))
    check(problems, reached == MAIN_STOPS[1:] + MAIN_STOPS[:1], f"Tab goes through {reached}")
    reached = keys.walk("shift+Tab", 2)
    check(problems, reached == [MAIN_STOPS[-1], MAIN_STOPS[-2]], f"Shift+Tab goes to {reached}")

    # The arrow keys move within the convert-to group and turn on the button they reach; Tab
    # then stops at that button.
    check(problems, keys.focus() == "单选框7", f"the convert-to stop is {keys.focus()}")
    keys.press("Right")
    _, controls = program.dump()
    check(problems, keys.focus() == "单选框6" and controls["单选框6"]["checked"] and
          not controls["单选框7"]["checked"], f"Right reached {keys.focus()}, PNG on: "
          f"{controls['单选框6']['checked']}")
    session.screenshot(program.outer_area(), os.path.join(shots, "keyboard-radio.png"))
    keys.press("Tab", "shift+Tab")
    check(problems, keys.focus() == "单选框6", f"back into the group at {keys.focus()}")
    keys.press("Left")
    check(problems, program.dump()[1]["单选框7"]["checked"], "Left did not turn BMP on again")
    for _ in range(7):
        keys.press("shift+Tab")
    check(problems, keys.focus() == "按钮2", f"expected Import, at {keys.focus()}")
    session.screenshot(program.outer_area(), os.path.join(shots, "keyboard-main.png"))

    # Space on Import opens the picker; the panel then has the keyboard, and keeps it.
    keys.press("space")
    program.drive("choose", IMPORT_TITLE, windows_path(folder))
    program.wait_outer_size((317, 198), "panel open by the keyboard")
    keys.press()
    check(problems, keys.focus() == PANEL_STOPS[0], f"the panel opened with {keys.focus()}")
    reached = keys.walk("Tab", len(PANEL_STOPS) + 1)
    check(problems, reached == PANEL_STOPS[1:] + PANEL_STOPS[:2],
          f"Tab in the open panel goes through {reached}")
    reached = keys.walk("shift+Tab", 3)
    check(problems, reached == [PANEL_STOPS[0], PANEL_STOPS[-1], PANEL_STOPS[-2]],
          f"Shift+Tab in the open panel goes to {reached}")
    # Space on a link is its click: select all, then invert.
    keys.press(*["Tab"] * ((PANEL_STOPS.index("标签1") - PANEL_STOPS.index("标签5")) % len(PANEL_STOPS)))
    check(problems, keys.focus() == "标签1", f"expected 全选, at {keys.focus()}")
    session.screenshot(program.outer_area(), os.path.join(shots, "keyboard-panel-link.png"))
    types = [n for n in PANEL_STOPS if n.startswith("选择框") and n != "选择框12"]
    keys.press("space")
    check(problems, all(program.dump()[1][n]["checked"] for n in types), "Space on 全选")
    keys.press("Tab", "space")
    check(problems, not any(program.dump()[1][n]["checked"] for n in types), "Space on 反选")
    # Return on a link acts as Space does.
    keys.press("Return")
    check(problems, all(program.dump()[1][n]["checked"] for n in types), "Return on 反选")
    check(problems, keys.focus() == "标签2", f"after Return on 反选 the keyboard is at {keys.focus()}")
    # Escape cancels the panel; the keyboard is back on Import.
    keys.press("Escape")
    program.wait_outer_size((439, 421), "panel cancelled by Escape")
    check(problems, keys.focus() == "按钮2", f"after Escape the keyboard is at {keys.focus()}")

    # Return in the folder box imports.
    keys.press("space")
    program.drive("choose", IMPORT_TITLE, windows_path(folder))
    program.wait_outer_size((317, 198), "panel open again")
    keys.press(*["Tab"] * PANEL_STOPS.index("标签1"))
    keys.press("space")  # 全选
    keys.press(*["shift+Tab"] * PANEL_STOPS.index("标签1"))
    check(problems, keys.focus() == "编辑框2", f"expected the folder box, at {keys.focus()}")
    session.screenshot(program.outer_area(), os.path.join(shots, "keyboard-panel-folder.png"))
    keys.press("Return")
    try:
        poll(lambda: len(program.items("列表框1")) == 2, 20, "the import by Return")
    except Failure as failure:
        check(problems, False, f"{failure}: status {program.dump()[1]['标签4']['text']!r}")
    # Import is off during the import, and the keyboard moves on; once the import has ended
    # it is back on Import.
    try:
        poll(lambda: keys.focus() == "按钮2", 10, "the keyboard back on Import")
    except Failure:
        check(problems, False, f"after the import the keyboard is at {keys.focus()}")
    code = program.close()
    check(problems, code == 0, f"exit code {code} after closing")
    return problems


# The type boxes of the import panel, and the xdotool names of the keys table's keys.
IMPORT_TYPES = [n for n in PANEL_STOPS if n.startswith("选择框") and n != "选择框12"]
KEY_NAMES = {"Return": "Return", "Enter": "KP_Enter", "Escape": "Escape", "Delete": "Delete",
             "Space": "space"}


def read_keys(path):
    """The keys table shared with the Linux window's test: (panel open, focused, key,
    clicked or None)."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            panel, focused, key, clicked = line.split("\t")
            rows.append((panel == "open", focused, key, None if clicked == "-" else clicked))
    return rows


def scenario_keys(session, exe, driver, work, keys_table):
    """Each row of the keys table as a real key press from the X server: what the window
    shows afterwards is what the click of the named control makes of it, or unchanged."""
    problems = []
    folder = os.path.join(work, "键表")
    os.makedirs(folder, exist_ok=True)
    entries = [windows_path(os.path.join(folder, n)) for n in ("a.png", "b.png", "c.png")]
    marker = "键表"
    program = Program(session, exe, driver, cwd=work)
    keys = Keyboard(session, program)

    def state():
        window, controls = program.dump()
        shown = program.drive("windows").splitlines()
        return {"items": program.items("列表框1"), "status": controls["标签4"]["text"],
                "panel": controls["分组框2"]["visible"], "size": window["outer"][2:],
                "types": sorted(n for n in IMPORT_TYPES if controls[n]["checked"]),
                "dialogs": sorted(t for t in (IMPORT_TITLE, BROWSE_TITLE)
                                  if any(f"\t{t}\t" in w for w in shown))}

    def set_up(panel_open):
        if program.dump()[1]["分组框2"]["visible"]:
            program.drive("press", "标签6")
            program.drive("release", "标签6")
        program.drive("fill", "列表框1", "1", *entries)
        program.drive("settext", "编辑框1", windows_path(work))
        if panel_open:
            program.drive("post-click", "按钮2")
            program.drive("choose", IMPORT_TITLE, windows_path(folder))
            program.wait_outer_size((317, 198), "the panel open for the keys")
            # One type ticked: 全选 and 反选 each make something else of it.
            ticked = program.dump()[1]
            for name in IMPORT_TYPES:
                if ticked[name]["checked"] != (name == "选择框2"):
                    program.drive("click", name)
        program.drive("settext", "标签4", marker)

    for panel_open, focused, key, clicked in read_keys(keys_table):
        row = f"{'open' if panel_open else 'closed'} {focused} {key}"
        log(f"keys: {row}")
        set_up(panel_open)
        keys.press()  # the window active, so that the keyboard set now stays
        try:
            program.drive("setfocus", focused)
        except Failure:
            pass
        if keys.focus() != focused:
            check(problems, False, f"{row}: the keyboard could not be put on {focused}")
            continue
        before = state()
        expected = dict(before)
        if clicked == "按钮1":
            expected["items"] = [entries[0], entries[2]]
        elif clicked == "按钮5":
            expected["items"] = []
        elif clicked == "按钮2":
            expected["dialogs"] = [IMPORT_TITLE]
        elif clicked == "按钮3":
            expected["dialogs"] = [BROWSE_TITLE]
        elif clicked == "标签1":
            expected["types"] = sorted(IMPORT_TYPES)
        elif clicked == "标签2":
            expected["types"] = sorted(n for n in IMPORT_TYPES if n != "选择框2")
        elif clicked == "标签6":
            expected.update(panel=False, size=(439, 421))
        elif clicked == "标签5":
            expected.update(panel=False, size=(439, 427))
        elif clicked is not None:
            check(problems, clicked == "按钮4", f"{row}: no effect known for {clicked}")
        keys.press(KEY_NAMES[key])
        time.sleep(0.3)
        after = state()
        for title in after["dialogs"]:
            program.drive("cancel", title)
        if clicked in ("按钮4", "标签5"):
            # A run or an import started: the status line says so; it ends before the next row.
            started = after["status"] != marker
            check(problems, started, f"{row}: nothing started (status {after['status']!r})")
            if clicked == "按钮4" and started:
                wait_run_end(program)
            elif started:
                poll(lambda: program.dump()[1]["按钮2"]["enabled"], 30, "the import to end")
            after["status"] = expected["status"] = None
            after["items"] = expected["items"] = None  # a run may remove what it converted
        check(problems, after == expected,
              f"{row}: expected the click of {clicked or 'nothing'}; before {before}, after {after}")
    code = program.close()
    check(problems, code == 0, f"exit code {code} after closing")
    return problems


def scenario_browse(program, work):
    problems = []
    folder = os.path.join(work, "结果")
    os.makedirs(folder, exist_ok=True)
    program.drive("post-click", "按钮3")
    program.drive("choose", BROWSE_TITLE, windows_path(folder))
    poll(lambda: program.dump()[1]["编辑框1"]["text"], 10, "the destination folder")
    text = program.dump()[1]["编辑框1"]["text"]
    check(problems, text == windows_path(folder), f"destination {text!r}")
    program.drive("post-click", "按钮3")
    program.drive("choose", BROWSE_TITLE, "Z:\\")
    poll(lambda: program.dump()[1]["编辑框1"]["text"] != text, 10, "the drive root")
    text = program.dump()[1]["编辑框1"]["text"]
    check(problems, text == "Z:\\", f"drive root as {text!r}")
    return problems


def drag_and_drop(session, program, drag_source, uri_list):
    proc = session.start([drag_source, uri_list], stdout=subprocess.PIPE,
                         env=dict(session.env, QT_QPA_PLATFORM="xcb"))
    seen = []
    threading.Thread(target=lambda: [seen.append(line.decode().strip()) for line in proc.stdout],
                     daemon=True).start()
    poll(lambda: "ready" in seen, 15, "the drag source to start")
    wid = poll(lambda: session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                    str(proc.pid), "--name", "e2e drag source"],
                                   check=False).split(), 10, "the drag source window")[0]
    session.run(["xdotool", "windowmove", "--sync", wid, "700", "500"], check=False)
    geometry = session.run(["xdotool", "getwindowgeometry", "--shell", wid])
    values = dict(line.split("=", 1) for line in geometry.split())
    start = (int(values["X"]) + int(values["WIDTH"]) // 2,
             int(values["Y"]) + int(values["HEIGHT"]) // 2)
    x, y, w, h = program.rect("列表框1")
    target = (x + w // 2, y + h // 2)
    session.run(["xdotool", "mousemove", "--sync", *map(str, start)])
    session.run(["xdotool", "mousedown", "1"])
    poll(lambda: "started" in seen, 10, "the drag to start")
    steps = 12
    for i in range(1, steps + 1):
        session.run(["xdotool", "mousemove", str(start[0] + (target[0] - start[0]) * i // steps),
                     str(start[1] + (target[1] - start[1]) * i // steps)])
    nudge = [0]

    def accepted():
        if "accepted" in seen:
            return True
        nudge[0] ^= 1
        session.run(["xdotool", "mousemove", str(target[0] + nudge[0] * 3), str(target[1])])
        return False

    try:
        poll(accepted, 10, "the source list to accept the drag", interval=0.2)
    finally:
        session.run(["xdotool", "mouseup", "1"])
    poll(lambda: any(line.startswith("finished") for line in seen), 10, "the drag to finish")
    return proc, seen


def scenario_drop(program, session, shots, work, drag_source):
    problems = []
    photos = os.path.join(work, "photos")
    os.makedirs(photos, exist_ok=True)
    names = ["照片 一.jpg", "b.png", "c d.tif"]
    for name in names:
        with open(os.path.join(photos, name), "wb") as f:
            f.write(b"\0")
    uri_list = os.path.join(work, "drop.uri")
    with open(uri_list, "w", encoding="utf-8") as f:
        for name in names:
            f.write("file://" + quote(os.path.join(photos, name)) + "\r\n")
    proc, seen = drag_and_drop(session, program, drag_source, uri_list)
    try:
        expected = [windows_path(os.path.join(photos, name)) for name in names]
        poll(lambda: program.items("列表框1") == expected, 10, "the dropped files in the list")
    except Failure as failure:
        check(problems, False, f"{failure}: list {program.items('列表框1')}, drag {seen}")
    finally:
        proc.terminate()
        proc.wait(5)
    # Traces of the drag stay on the screen for a moment after the drop.
    session.run(["xdotool", "mousemove", "900", "700"])
    time.sleep(1)
    session.screenshot(program.outer_area(), os.path.join(shots, "dropped.png"))
    return problems


def scenario_command_line(session, exe, driver, work):
    problems = []
    photos = os.path.join(work, "opened")
    os.makedirs(photos, exist_ok=True)
    names = ["图 1.jpg", "two.bmp"]
    # Offered by "Open with" (Windows matches extensions without case), refused by the list's
    # filter: the status line says so.
    refused = "photo.Png"
    for name in names + [refused]:
        with open(os.path.join(photos, name), "wb") as f:
            f.write(b"\0")
    # Relative names, as a shell in that folder would give them: the list shows full paths.
    program = Program(session, exe, driver, args=[names[0], refused, names[1]], cwd=photos)
    items = program.items("列表框1")
    expected = [windows_path(os.path.join(photos, name)) for name in names]
    check(problems, items == expected, f"opened files listed as {items}")
    status = program.dump()[1]["标签4"]["text"]
    check(problems, status == "1个文件的类型不受支持", f"status after opening {refused}: {status!r}")

    # Later starts with files, as Explorer makes one for each file chosen with "Open with",
    # hand them to the first window and end: one list in one window.
    later = [["三.jpg", "a.txt", "b.txt"], ["四.png"]]
    for files in later:
        for name in files:
            with open(os.path.join(photos, name), "wb") as f:
                f.write(b"\0")
        try:
            session.run(["wine", exe, *files], cwd=photos)
        except (Failure, subprocess.TimeoutExpired) as failure:
            check(problems, False, f"a later start with {files}: {failure}")
        if files == later[0]:
            status = program.dump()[1]["标签4"]["text"]
            check(problems, status == "2个文件的类型不受支持", f"status after handing over: {status!r}")
    expected += [windows_path(os.path.join(photos, name)) for name in ("三.jpg", "四.png")]
    items = program.items("列表框1")
    check(problems, items == expected, f"after later starts the list holds {items}")
    windows = [line for line in program.drive("windows").splitlines()
               if line.startswith("VellotanMainWindow\t")]
    check(problems, len(windows) == 1, f"windows of the program: {windows}")
    code = program.close()
    check(problems, code == 0, f"exit code {code} after closing")
    return problems


def scenario_skin_failure(session, exe, driver, work):
    """A temporary folder that cannot be written: the skin file cannot be written, a message
    box says so, and once it is dismissed the program ends with exit code 0 without having
    shown its window."""
    problems = []
    missing = windows_path(os.path.join(work, "no such folder"))
    proc = session.start(["wine", "cmd", "/c",
                          f"set TMP={missing}&& set TEMP={missing}&& start /wait {windows_path(exe)}"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    message = "写出皮肤文件 pf.skn 失败！请重新启动本程序！"
    try:
        box = session.run(["wine", driver, "dialog", TITLE, "30000"])
        check(problems, any(line.endswith("\t" + message) for line in box.splitlines()),
              f"message box reads {box!r}")
        shown = session.run(["wine", driver, "wait", "0"], check=False)
        check(problems, "found" not in shown, "the window was shown after the skin failed")
        session.run(["wine", driver, "ok", TITLE])
        code = proc.wait(timeout=30)
        check(problems, code == 0, f"exit code {code} after the skin failed")
    except (Failure, subprocess.TimeoutExpired) as failure:
        check(problems, False, f"skin failure: {failure}")
    return problems


# Convert-to radio button, output extension and the format ImageMagick names for each type.
TYPES = [
    ("JPEG", "单选框10", ".jpg", "JPEG"), ("TIFF", "单选框9", ".tif", "TIFF"),
    ("PICS", "单选框8", ".pic", "PICT"), ("BMP", "单选框7", ".bmp", "BMP"),
    ("PNG", "单选框6", ".png", "PNG"), ("SGI", "单选框1", ".sgi", "SGI"),
    ("PCX", "单选框2", ".pcx", "PCX"), ("PGM", "单选框4", ".pgm", "PGM"),
    ("PBM", "单选框3", ".pbm", "PBM"), ("PPM", "单选框5", ".ppm", "PPM"),
]
FINISHED = "已完成转换!"
FINISHED_ONE_FAILED = "已完成转换!其中1个文件转换失败。"


def make_photo(path, size, fmt):
    subprocess.run(["convert", "-size", f"{size[0]}x{size[1]}", "plasma:fractal", "-seed", "7",
                    f"{fmt}:{path}"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def identify(path):
    done = subprocess.run(["identify", "-format", "%m %w %h\n", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not done.stdout:
        return None
    kind, width, height = done.stdout.decode().splitlines()[0].split()
    return kind, int(width), int(height)


def wait_run_end(program, seconds=120):
    """Waits until the Start button reads its idle caption again; gives the status line."""
    def idle():
        controls = program.dump()[1]
        return controls["按钮4"]["text"] == "开始转换" and controls["按钮1"]["enabled"]
    poll(idle, seconds, "the run to end", interval=0.5)
    return program.dump()[1]["标签4"]["text"]


def scenario_convert(program, session, shots, work, drag_source):
    """Runs to each of the ten types into a chosen folder and next to the sources, with a
    broken file marked and the refusals of Start on the status line."""
    problems = []
    program.drive("click", "按钮5")  # Clear
    program.drive("click", "按钮4")
    status = program.dump()[1]["标签4"]["text"]
    check(problems, status == "未选择源文件！", f"Start with an empty list: {status!r}")

    photos = os.path.join(work, "相片")
    os.makedirs(photos, exist_ok=True)
    sources = {"风景 一.jpg": ((96, 64), "jpeg"), "two.png": ((50, 30), "png")}
    for name, (size, fmt) in sources.items():
        make_photo(os.path.join(photos, name), size, fmt)
    with open(os.path.join(photos, "broken.bmp"), "wb") as f:
        f.write(b"BM not a bitmap at all")
    uri_list = os.path.join(work, "photos.uri")
    with open(uri_list, "w", encoding="utf-8") as f:
        for name in [*sources, "broken.bmp"]:
            f.write("file://" + quote(os.path.join(photos, name)) + "\r\n")
    proc, _ = drag_and_drop(session, program, drag_source, uri_list)
    try:
        poll(lambda: len(program.items("列表框1")) == 3, 10, "the photos in the list")
    finally:
        proc.terminate()
        proc.wait(5)

    # Specified-location mode with no folder: refused.
    program.drive("click", "单选框11")
    program.drive("settext", "编辑框1", "")
    program.drive("click", "按钮4")
    status = program.dump()[1]["标签4"]["text"]
    check(problems, status == "未选择结果文件存放位置！", f"Start without a folder: {status!r}")

    out = os.path.join(work, "输出")
    os.makedirs(out, exist_ok=True)
    program.drive("post-click", "按钮3")
    program.drive("choose", BROWSE_TITLE, windows_path(out))
    poll(lambda: program.dump()[1]["编辑框1"]["text"] == windows_path(out), 10,
         "the destination folder")
    for caption, radio, extension, magick in TYPES:
        program.drive("click", radio)
        program.drive("click", "按钮4")
        status = wait_run_end(program)
        check(problems, status == FINISHED_ONE_FAILED, f"{caption}: status {status!r}")
        for name, (size, _) in sources.items():
            output = os.path.join(out, name.rpartition(".")[0] + extension)
            found = identify(output)
            # ImageMagick calls a BMP with the common version 3 header "BMP3".
            check(problems, found is not None and found[1:] == size and
                  (found[0] == magick or caption == "PBM" and found[0] in ("PBM", "PNM")
                   or caption == "BMP" and found[0] == "BMP3"),
                  f"{caption}: {output} reads as {found}, not {magick} {size}")
        check(problems, not os.path.exists(os.path.join(out, "broken" + extension)),
              f"{caption}: an output for the broken file")
    session.screenshot(program.outer_area(), os.path.join(shots, "converted.png"))

    # Next to the sources.
    program.drive("click", "单选框12")
    program.drive("click", "单选框6")
    program.drive("click", "按钮4")
    status = wait_run_end(program)
    check(problems, status == FINISHED_ONE_FAILED, f"next to the sources: status {status!r}")
    # A screen reader, through MSAA from another process, reads the status line's news as its
    # name and its value.
    heard = program.drive("accessible", "标签4").rstrip("\n").split("\t")
    check(problems, heard == [status, status], f"after a run the status line is heard as {heard}")
    check(problems, identify(os.path.join(photos, "风景 一.png")) == ("PNG", 96, 64),
          "no PNG next to its source")

    # Next to the sources with the sources deleted: each goes once its output is on the disk;
    # the broken file (a BMP converted to BMP: its own output) fails, stays and stays listed.
    program.drive("click", "选择框1")
    program.drive("click", "单选框7")
    program.drive("click", "按钮4")
    status = wait_run_end(program)
    program.drive("click", "选择框1")
    check(problems, status == FINISHED_ONE_FAILED, f"deleting sources: status {status!r}")
    for name, (size, _) in sources.items():
        output = os.path.join(photos, name.rpartition(".")[0] + ".bmp")
        found = identify(output)
        check(problems, found is not None and found[1:] == size,
              f"deleting sources: {output} reads as {found}")
        check(problems, not os.path.exists(os.path.join(photos, name)),
              f"deleting sources: {name} is still there")
    check(problems, os.path.exists(os.path.join(photos, "broken.bmp")),
          "deleting sources: the broken file went")
    left = program.items("列表框1")
    check(problems, left == [windows_path(os.path.join(photos, "broken.bmp"))],
          f"deleting sources: the list holds {left}")
    return problems


def scenario_import_and_stop(program, session, work):
    """A folder import with all subfolders, then a run stopped before its last entry."""
    problems = []
    folder = os.path.join(work, "导入 大")
    os.makedirs(os.path.join(folder, "子"), exist_ok=True)
    first = os.path.join(folder, "p00.png")
    make_photo(first, (1600, 1200), "png")
    for i in range(1, 40):
        shutil.copy(first, os.path.join(folder, f"p{i:02}.png"))
    make_photo(os.path.join(folder, "子", "deep.jpg"), (64, 64), "jpeg")
    program.drive("click", "按钮5")
    program.drive("post-click", "按钮2")
    program.drive("choose", IMPORT_TITLE, windows_path(folder))
    program.wait_outer_size((317, 198), "panel open")
    program.drive("press", "标签1")  # select all
    program.drive("release", "标签1")
    ticked = [n for n, *_ in LAYOUT if n.startswith("选择框") and program.dump()[1][n]["checked"]]
    check(problems, len(ticked) == 11, f"after select all, ticked: {ticked}")
    program.drive("press", "标签5")
    program.drive("release", "标签5")
    program.wait_outer_size((439, 427), "import started")
    expected = "已完成导入!共导入41个文件。"
    try:
        poll(lambda: program.dump()[1]["标签4"]["text"] == expected, 60, "the import to end")
    except Failure as failure:
        check(problems, False, f"{failure}: status {program.dump()[1]['标签4']['text']!r}")
    check(problems, len(program.items("列表框1")) == 41, "imported entries")

    # Stop: outputs next to the sources, as JPEG; pressed again once the first is written.
    program.drive("click", "单选框12")
    program.drive("click", "单选框10")
    program.drive("click", "按钮4")
    outputs = [os.path.join(folder, f"p{i:02}.jpg") for i in range(40)]
    poll(lambda: any(os.path.exists(p) for p in outputs), 60, "the first output")
    # During the run the Start button is heard as what it reads.
    heard = program.drive("accessible", "按钮4").split("\t")[0]
    check(problems, heard == "停止转换", f"during a run the Start button is heard as {heard!r}")
    program.drive("click", "按钮4")
    status = wait_run_end(program)
    made = sum(os.path.exists(p) for p in outputs)
    check(problems, made < len(outputs), "the run did not stop")
    check(problems, not status.startswith(FINISHED), "a stopped run reported its completion")
    check(problems, len(program.items("列表框1")) == 41, "a stopped run changed the list")
    return problems


def temporaries(folder):
    """The conversion's temporary files in a folder (hidden: their names start with a dot)."""
    return [n for n in os.listdir(folder) if n.startswith(".") and n.endswith(".tmp")]


def scenario_close_mid_run(session, exe, driver, work):
    """The window closed while an output is being written: the program ends and its
    temporary file goes with it, although the file is still open when the window closes."""
    problems = []
    folder = os.path.join(work, "关闭")
    out = os.path.join(folder, "out")
    os.makedirs(out, exist_ok=True)
    # Noise compresses slowly: each PNG takes a while to write.
    first = os.path.join(folder, "n0.bmp")
    subprocess.run(["convert", "-size", "3000x2000", "xc:gray", "-seed", "3", "+noise", "Random",
                    f"BMP3:{first}"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    names = ["n0.bmp"]
    for i in range(1, 4):
        names.append(f"n{i}.bmp")
        shutil.copy(first, os.path.join(folder, names[-1]))
    program = Program(session, exe, driver, args=[windows_path(os.path.join(folder, n))
                                                   for n in names], cwd=work)
    program.drive("click", "单选框6")  # PNG
    program.drive("settext", "编辑框1", windows_path(out))
    program.drive("click", "按钮4")
    try:
        seen = poll(lambda: temporaries(out), 60, "a temporary file in the destination",
                    interval=0.05)
        log(f"closing while {seen} is written")
        program.drive("close")
        code = program.proc.wait(timeout=30)
        check(problems, code == 0, f"exit code {code} after closing mid-run")
        session.run(["wineserver", "-w"])
        left = temporaries(out)
        check(problems, not left, f"closing mid-run left {left}")
    except (Failure, subprocess.TimeoutExpired) as failure:
        check(problems, False, f"closing mid-run: {failure}")
    return problems


def set_dpi(session, dpi):
    session.run(["wineserver", "-w"])
    session.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                 "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    session.run(["wineserver", "-w"])


def scenario_high_dpi(session, exe, driver, shots, work):
    """At 150 % the window and every control grow by half, fonts with them."""
    problems = []
    set_dpi(session, 144)
    try:
        program = Program(session, exe, driver, cwd=work)
        window, controls = program.dump()
        check(problems, window["outer"][2:] == (659, 641), f"outer size at 150 %: {window['outer'][2:]}")
        for name, _, _, left, top, width, height, *_ in LAYOUT:
            scaled = tuple((v * 3 + 1) // 2 for v in (left, top, width, height))
            found = controls.get(name, {}).get("rect")
            check(problems, found == scaled, f"{name} at 150 %: {found}, not {scaled}")
        check_circles(problems, program, session, " at 150 %")
        session.screenshot(program.outer_area(), os.path.join(shots, "main-150.png"))
        program.close()
    finally:
        set_dpi(session, 96)
    return problems


def reg_default(session, key):
    """The default value of a registry key, or None."""
    out = session.run(["wine", "reg", "query", key], check=False)
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0] == "(Default)":
            return parts[2]
    return None


def scenario_installer(session, installer, driver, work):
    """A silent per-user install, a start as the shell's "Open with" would make it, and a
    silent uninstall that leaves nothing behind."""
    problems = []
    prefix = session.env["WINEPREFIX"]
    users = os.path.join(prefix, "drive_c", "users")
    user = next(d for d in os.listdir(users) if d not in ("Public",))
    folder = os.path.join(users, user, "AppData", "Local", "Programs", "Vellotan")
    menu = os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs", "Vellotan图片格式批量转换工具.lnk")
    os.chmod(installer, 0o755)
    session.run(["wine", installer, "/S"])
    session.run(["wineserver", "-w"])
    check(problems, os.path.isfile(os.path.join(folder, "vellotan.exe")), "vellotan.exe not installed")
    check(problems, os.path.isfile(os.path.join(folder, "uninstall.exe")), "no uninstaller")
    check(problems, os.path.isfile(menu), f"no Start-menu shortcut {menu}")
    command = reg_default(session, "HKCU\\Software\\Classes\\Vellotan.Image\\shell\\open\\command")
    check(problems, command is not None and command.endswith('vellotan.exe" "%1"'),
          f"open command {command!r}")
    # Offered for up to 100 chosen files, not 15; each start hands its file to the first window.
    for verb in ("Vellotan.Image", "Applications\\vellotan.exe"):
        out = session.run(["wine", "reg", "query", f"HKCU\\Software\\Classes\\{verb}\\shell\\open",
                           "/v", "MultiSelectModel"], check=False)
        check(problems, "Player" in out, f"{verb}: MultiSelectModel {out.strip()!r}")
    for ext in (".jpg", ".jpeg", ".tif", ".pic", ".png", ".bmp", ".pcx", ".sgi", ".ppm"):
        out = session.run(["wine", "reg", "query", f"HKCU\\Software\\Classes\\{ext}\\OpenWithProgids"],
                          check=False)
        check(problems, "Vellotan.Image" in out, f"{ext} does not offer the program in Open with")
    if command:
        # Started as the shell starts it for "Open with": the file goes into the list.
        photo = os.path.join(work, "open with.png")
        with open(photo, "wb") as f:
            f.write(b"\0")
        exe = command.split('"')[1]
        program = Program(session, exe, driver, args=[windows_path(photo)], cwd=work)
        items = program.items("列表框1")
        check(problems, items == [windows_path(photo)], f"opened with: list {items}")
        program.close()
    session.run(["wine", os.path.join(folder, "uninstall.exe"), "/S"])
    session.run(["wineserver", "-w"])
    check(problems, not os.path.exists(os.path.join(folder, "vellotan.exe")), "uninstall left the program")
    check(problems, not os.path.exists(menu), "uninstall left the shortcut")
    check(problems, reg_default(session, "HKCU\\Software\\Classes\\Vellotan.Image\\shell\\open\\command")
          is None, "uninstall left the Open with command")
    out = session.run(["wine", "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellotan"],
                      check=False)
    check(problems, "DisplayName" not in out, "uninstall left its own entry")
    return problems


def scenario_portable(session, portable, driver, work):
    """The portable zip, extracted where it was downloaded, makes one folder, Vellotan, that
    holds the program; the program starts from there."""
    problems = []
    downloads = os.path.join(work, "下载")
    os.makedirs(downloads, exist_ok=True)
    with zipfile.ZipFile(portable) as archive:
        names = archive.namelist()
        archive.extractall(downloads)
    check(problems, os.listdir(downloads) == ["Vellotan"],
          f"the zip extracts {sorted(os.listdir(downloads))}, entries {names}")
    exe = os.path.join(downloads, "Vellotan", "vellotan.exe")
    if os.path.isfile(exe):
        check(problems, sorted(os.listdir(os.path.dirname(exe))) == ["LICENSE.txt", "vellotan.exe"],
              f"the Vellotan folder holds {sorted(os.listdir(os.path.dirname(exe)))}")
        program = Program(session, exe, driver, cwd=downloads)
        check(problems, program.dump()[0]["title"] == TITLE, "the extracted program's window")
        code = program.close()
        check(problems, code == 0, f"exit code {code} of the extracted program")
    return problems


# Where Wine's menu builder puts what it makes of a prefix's shortcuts and file associations.
MENU_BUILDER_OUTPUT = [os.path.join(".local", "share", d) for d in
                       ("applications", "icons", "mime", "desktop-directories")] + \
                      [os.path.join(".config", "menus")]


def check_home_untouched(problems, home):
    """The menu builder is off: nothing of the prefix (its shortcuts, associations, the
    program's icon) was written into the session's home."""
    written = [os.path.join(root, name)
               for folder in MENU_BUILDER_OUTPUT
               for root, _, files in os.walk(os.path.join(home, folder)) for name in files]
    check(problems, not written, f"written into the home folder: {written[:5]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--installer")
    parser.add_argument("--portable", help="the portable zip")
    parser.add_argument("--keys", help="the keys table shared with the Linux window's test")
    parser.add_argument("--only", help="run this scenario alone: keyboard, or keys (the keys table)")
    args = parser.parse_args()
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        log(f"missing tools: {' '.join(missing)}")
        return 77
    exe, driver = os.path.abspath(args.exe), os.path.abspath(args.driver)
    prefix = os.path.abspath(args.prefix)
    shots = os.path.abspath(args.screenshots)
    os.makedirs(shots, exist_ok=True)

    problems = []
    with tempfile.TemporaryDirectory(prefix="vellotan-wine-") as work:
        session = Session(prefix, work)
        try:
            session.start_x()
            session.start_wine()
            if args.only == "keyboard":
                problems += scenario_keyboard(session, exe, driver, shots, work)
                raise Done()
            if args.only == "keys":
                problems += scenario_keys(session, exe, driver, work, args.keys)
                raise Done()
            program = Program(session, exe, driver, cwd=work)
            problems += scenario_layout(program, session, shots, work, prefix)
            problems += scenario_drop(program, session, shots, work, args.drag_source)
            problems += scenario_browse(program, work)
            problems += scenario_import_panel(program, session, shots, work)
            problems += scenario_convert(program, session, shots, work, args.drag_source)
            problems += scenario_import_and_stop(program, session, work)
            code = program.close()
            check(problems, code == 0, f"exit code {code} after closing")
            problems += scenario_close_mid_run(session, exe, driver, work)
            problems += scenario_command_line(session, exe, driver, work)
            problems += scenario_high_dpi(session, exe, driver, shots, work)
            problems += scenario_skin_failure(session, exe, driver, work)
            problems += scenario_keyboard(session, exe, driver, shots, work)
            if args.installer:
                problems += scenario_installer(session, os.path.abspath(args.installer), driver,
                                               work)
            if args.portable:
                problems += scenario_portable(session, os.path.abspath(args.portable), driver,
                                              work)
            session.run(["wineserver", "-w"])
            check_home_untouched(problems, session.home)
        except Done:
            pass
        except Failure as failure:
            problems.append(str(failure))
            log(f"FAILED: {failure}")
        finally:
            session.stop()
            for report in session.crashes():
                problems.append("the program crashed")
                log(f"FAILED: the program crashed; {report}")
    if problems:
        log(f"{len(problems)} problem(s)")
        return 1
    log("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
