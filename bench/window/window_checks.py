#!/usr/bin/python3
"""Tries the program's run through its real window in an X session: files changed while the
run prepares ahead, Stop during a huge picture, closing mid-run on a FUSE folder, and large
pictures of the legacy formats converted to BMP with the program's peak memory.

    PROGRAM=build/vellotan [WORK=/tmp/tryout/work] [LEGACY=folder] [STRACE=1] \
        bench/window/window_checks.py replaced rewritten deleted created folder stop stop2 \
        fuse fusekill legacy

Each case prints what it saw as JSON; nothing is asserted, the figures are for reading (the
run's timings depend on the machine's load). The changed-source cases take a 48 MP JPEG first,
so that the run is still preparing ahead when the victim changes. `fuse` and `fusekill` need
bindfs; `legacy` needs the pictures of make_legacy.py (LEGACY names their folder). Runs with
Debian's Python, which has PIL."""
import os, shutil, subprocess, sys, time, json
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "qt", "e2e"))
import run_e2e as e
from run_e2e import poll, log, Failure, indicator

PROGRAM = os.environ["PROGRAM"]
W = os.environ.get("WORK", "/tmp/tryout/work")

def peak_kb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmHWM"):
                return int(line.split()[1])
    except OSError:
        return None

class Session:
    def __init__(self):
        self.procs = e.Processes()
        self.x = e.XSession(self.procs, W)
        self.x.start()

    def open(self, files, cwd):
        log(f"open {len(files)} files")
        p = self.procs.start([PROGRAM, *files], env=self.x.env, cwd=cwd,
                             stdout=open(os.path.join(W, "program.log"), "ab"), stderr=subprocess.STDOUT)
        win = e.MainWindow(self.x, p.pid, W)
        win.wait_outer_size(e.OUTER_SIZE, "window")
        win.park_pointer()
        return p, win

    def setup(self, win, dest, png=True, delete=True, bmp=False):
        if png:
            win.click("单选框6", indicator)
        if bmp:
            # BMP: the target group's radio button next to PNG's row
            win.click("单选框7", indicator)
        win.choose_folder("按钮3", e.DEST_DIALOG_TITLE, dest)
        if delete:
            win.click("选择框1", indicator)
        win.park_pointer()

    def close(self, p, win):
        if p.poll() is None:
            self.x.xdotool("windowactivate", "--sync", win.wid)
            self.x.xdotool("key", "alt+F4")
            poll(lambda: p.poll() is not None, 30, "the program to end")

def colour(path):
    out = subprocess.run(["convert", path, "-resize", "1x1!", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, text=True).stdout
    return out.splitlines()[-1].split()[2] if out else None

def start(win):
    win.park_pointer()
    idle = win.capture("按钮1")
    win.click("按钮4")
    win.park_pointer()
    return idle, time.monotonic()

def wait_end(win, idle, t0, seconds=300):
    poll(lambda: win.capture("按钮1") == idle, seconds, "the run to end", interval=0.02)
    return time.monotonic() - t0

e.CONTROLS["单选框7"] = e.rect(e.GROUP_TARGET, 147, 16, 44, 16)

def pil_picture(path, size, rgb, noise=False):
    from PIL import Image
    if noise:
        im = Image.merge("RGB", [Image.effect_noise(size, 60)] * 3)
        im = Image.blend(im, Image.new("RGB", size, rgb), 0.5)
    else:
        im = Image.new("RGB", size, rgb)
    im.save(path, quality=90)

def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path

def case_change(s, kind, big):
    """[big, victim (red), b]: PNG, delete sources; at 1 s after Start the victim is changed."""
    src = fresh(f"{W}/{kind}/src"); dest = fresh(f"{W}/{kind}/out")
    shutil.copy(big, f"{src}/a_big.jpg")
    # The list takes only files that exist, so the one created during the run is there at first.
    pil_picture(f"{src}/victim.jpg", (64, 48), (255, 0, 0))
    pil_picture(f"{src}/b.jpg", (64, 48), (0, 255, 0))
    pil_picture(f"{W}/blue.jpg", (64, 48), (0, 0, 255))
    files = [f"{src}/a_big.jpg", f"{src}/victim.jpg", f"{src}/b.jpg"]
    p, win = s.open(files, src)
    s.setup(win, dest)
    if kind == "created":
        os.remove(f"{src}/victim.jpg")
    idle, t0 = start(win)
    time.sleep(1.0)
    in_hand = not os.path.exists(f"{dest}/a_big.png")
    if kind == "replaced":
        os.rename(f"{W}/blue.jpg", f"{src}/victim.jpg")
    elif kind == "rewritten":
        data = open(f"{W}/blue.jpg", "rb").read()
        with open(f"{src}/victim.jpg", "r+b") as f:
            f.truncate(0); f.write(data)
    elif kind == "deleted":
        os.remove(f"{src}/victim.jpg")
    elif kind == "created":
        os.rename(f"{W}/blue.jpg", f"{src}/victim.jpg")
    elif kind == "folder":
        os.rename(dest, dest + "-old"); os.makedirs(dest)
    took = wait_end(win, idle, t0)
    r = {"case": kind, "big still in hand at change": in_hand, "run s": round(took, 1),
         "src left": sorted(os.listdir(src)), "dest": sorted(os.listdir(dest))}
    if kind == "folder":
        r["old dest"] = sorted(os.listdir(dest + "-old"))
    v = f"{dest}/victim.png"
    r["victim.png"] = colour(v) if os.path.exists(v) else None
    win.screenshot(f"{W}/{kind}.png")
    s.close(p, win)
    log(json.dumps(r, ensure_ascii=False))
    return r

def case_stop(s, big):
    src = fresh(f"{W}/stop/src"); dest = fresh(f"{W}/stop/out")
    files = []
    for i in range(3):
        shutil.copy(big, f"{src}/h{i}.jpg"); files.append(f"{src}/h{i}.jpg")
    p, win = s.open(files, src)
    s.setup(win, dest, delete=False)
    idle, t0 = start(win)
    time.sleep(1.0)
    win.click("按钮4")  # Stop
    win.park_pointer()
    t_stop = time.monotonic()
    out0 = f"{dest}/h0.png"
    poll(lambda: os.path.exists(out0), 300, "the entry in hand's output", interval=0.01)
    t_out = time.monotonic()
    wait_end(win, idle, t0)
    t_end = time.monotonic()
    time.sleep(5)
    r = {"case": "stop", "stop->output s": round(t_out - t_stop, 2),
         "output->controls back ms": round((t_end - t_out) * 1000),
         "dest after 5 s": sorted(os.listdir(dest))}
    s.close(p, win)
    log(json.dumps(r))
    return r

def case_fuse_close(s, big, kill=False):
    under = fresh(f"{W}/fuse/under"); mnt = f"{W}/fuse/mnt"
    os.makedirs(mnt, exist_ok=True)
    subprocess.run(["fusermount", "-u", mnt], stderr=subprocess.DEVNULL)
    subprocess.run(["bindfs", under, mnt], check=True)
    try:
        src = fresh(f"{W}/fuse/src")
        files = []
        for i in range(3):
            shutil.copy(big, f"{src}/f{i}.jpg"); files.append(f"{src}/f{i}.jpg")
        p, win = s.open(files, src)
        s.setup(win, mnt, delete=False)
        idle, t0 = start(win)
        # close while the first output is being written
        seen = []
        def writing():
            names = os.listdir(under)
            seen.extend(n for n in names if n not in seen)
            return any(n.endswith(".tmp") for n in names) or time.monotonic() - t0 > 120
        poll(writing, 130, "a temp file in the FUSE folder", interval=0.01)
        if kill:
            p.kill(); p.wait()
        else:
            s.close(p, win)
        after_close = sorted(os.listdir(under))
        # a later run into the same folder
        p, win = s.open(files, src)
        s.setup(win, mnt, delete=False)
        idle, t0 = start(win)
        took = wait_end(win, idle, t0)
        s.close(p, win)
        r = {"case": "fuse kill" if kill else "fuse close", "seen during run": seen, "left after close": after_close,
             "after second run": sorted(os.listdir(under)), "second run s": round(took, 1),
             "outputs": {n: colour(f"{under}/{n}") for n in sorted(os.listdir(under))}}
    finally:
        subprocess.run(["fusermount", "-u", mnt])
    log(json.dumps(r))
    return r

def check_legacy(d):
    """Rows of make_legacy.py's patterns in the BMP outputs."""
    import struct
    problems = []
    def header(n):
        f = open(f"{d}/{n}", "rb"); h = f.read(54)
        return f, struct.unpack("<I", h[10:14])[0], struct.unpack("<ii", h[18:26])
    if os.path.exists(f"{d}/huge_bilevel.bmp"):
        f, off, (w, h) = header("huge_bilevel.bmp"); f.seek(54); pal = f.read(1024)
        stride = (w + 3) // 4 * 4
        for top in (0, 63, 64, 100, 8000, h - 1):
            f.seek(off + (h - 1 - top) * stride)
            lum = [pal[4 * i + 2] for i in f.read(32)]
            want = ([255] * 8 + [0] * 8) * 2 if (top // 64) % 2 else ([0] * 4 + [255] * 4) * 4
            if lum != want: problems.append(f"bilevel row {top}")
    checks = {"rgb.bmp": lambda top, x, w, h: (
                  lambda v: (v, 128, 255 - v) if x < w - w // 2 else (255 - v, 127, v))((h - 1 - top) * 255 // h),
              "rgb24.bmp": lambda top, x, w, h: tuple(
                  ((top + p * 80) % 256) if x < w // 2 else p * 100 for p in range(3)),
              "pict.bmp": lambda top, x, w, h: (top % 256, 100, 200) if x < w // 2 else (50, top % 256, 20)}
    for n, want in checks.items():
        if not os.path.exists(f"{d}/{n}"):
            continue
        f, off, (w, h) = header(n)
        stride = (w * 3 + 3) // 4 * 4
        for top in (0, 1, h // 2, h - 1):
            f.seek(off + (h - 1 - top) * stride); row = f.read(stride)
            for x in (0, w - 1):
                b, g, r = row[3 * x:3 * x + 3]
                if (r, g, b) != want(top, x, w, h): problems.append(f"{n} row {top} column {x}")
    return problems

def case_fuse_stop(s, big):
    """Stop while the first of three 48 MP pictures is in hand, into a bindfs folder: what the
    folder holds when the controls are back, and later."""
    under = fresh(f"{W}/fusestop/under"); mnt = f"{W}/fusestop/mnt"
    os.makedirs(mnt, exist_ok=True)
    subprocess.run(["fusermount", "-u", mnt], stderr=subprocess.DEVNULL)
    subprocess.run(["bindfs", under, mnt], check=True)
    try:
        src = fresh(f"{W}/fusestop/src")
        files = []
        for i in range(3):
            shutil.copy(big, f"{src}/h{i}.jpg"); files.append(f"{src}/h{i}.jpg")
        p, win = s.open(files, src)
        s.setup(win, mnt, delete=False)
        idle, t0 = start(win)
        time.sleep(1.0)
        win.click("按钮4")
        win.park_pointer()
        wait_end(win, idle, t0)
        t_end = time.monotonic()
        seen = [(0, sorted(os.listdir(under)))]
        while time.monotonic() - t_end < 40:
            names = sorted(os.listdir(under))
            if names != seen[-1][1]:
                seen.append((round(time.monotonic() - t_end, 1), names))
            time.sleep(0.1)
        s.close(p, win)
        r = {"case": "fuse stop", "folder after the controls came back (s, names)": seen}
    finally:
        subprocess.run(["fusermount", "-u", mnt])
    log(json.dumps(r))
    return r

def case_legacy(s, folder):
    dest = fresh(f"{W}/legacy/out")
    files = [f"{folder}/{n}" for n in ("huge_bilevel.pcx", "small_bilevel.pcx", "rgb.sgi",
                                        "rgb24.pcx", "pict.pic") if os.path.exists(f"{folder}/{n}")]
    p, win = s.open(files, folder)
    s.setup(win, dest, png=False, delete=False, bmp=True)
    idle, t0 = start(win)
    hwm = [0]
    def done():
        k = peak_kb(p.pid)
        if k: hwm[0] = max(hwm[0], k)
        return win.capture("按钮1") == idle
    poll(done, 900, "the legacy run to end", interval=0.2)
    took = time.monotonic() - t0
    win.screenshot(f"{W}/legacy.png")
    hwm[0] = max(hwm[0], peak_kb(p.pid) or 0)
    outs = sorted(os.listdir(dest))
    sizes = {}
    for n in outs:
        info = subprocess.run(["identify", "-format", "%w %h", f"{dest}/{n}"], stdout=subprocess.PIPE, text=True).stdout
        sizes[n] = info
    s.close(p, win)
    problems = check_legacy(dest)
    r = {"case": "legacy to BMP", "pixel problems": problems, "files": [os.path.basename(f) for f in files], "outputs": sizes,
         "run s": round(took, 1), "VmHWM MB": hwm[0] // 1024}
    log(json.dumps(r))
    return r

def case_stop_timed(s, big):
    """Stop, with the capture's own latency measured, to tell the program's delay from the
    driver's."""
    src = fresh(f"{W}/stop2/src"); dest = fresh(f"{W}/stop2/out")
    files = []
    for i in range(3):
        shutil.copy(big, f"{src}/h{i}.jpg"); files.append(f"{src}/h{i}.jpg")
    p, win = s.open(files, src)
    tracer = None
    if os.environ.get("STRACE"):
        tracer = subprocess.Popen(["strace", "-f", "-tt", "-T", "-e",
                                   "trace=syncfs,rename,renameat,renameat2,linkat,fsync,fdatasync,unlink,unlinkat",
                                   "-o", f"{W}/strace.log", "-p", str(p.pid)])
        time.sleep(1)
    s.setup(win, dest, delete=False)
    idle, t0 = start(win)
    time.sleep(1.0)
    win.click("按钮4")
    win.park_pointer()
    out0 = f"{dest}/h0.png"
    poll(lambda: os.path.exists(out0), 300, "output", interval=0.005)
    t_out = time.monotonic()
    samples = []
    while True:
        a = time.monotonic(); same = win.capture("按钮1") == idle; b = time.monotonic()
        samples.append((round((a - t_out) * 1000), round((b - t_out) * 1000), same))
        if same: break
    time.sleep(3)
    r = {"case": "stop timed", "captures (start ms, end ms, idle)": samples,
         "dest": sorted(os.listdir(dest)), "threads now": len(os.listdir(f"/proc/{p.pid}/task"))}
    s.close(p, win)
    log(json.dumps(r))
    return r

if __name__ == "__main__":
    os.makedirs(W, exist_ok=True)
    big = f"{W}/big.jpg"
    if not os.path.exists(big):
        pil_picture(big, (8000, 6000), (120, 80, 40), noise=True)
    s = Session()
    results = []
    try:
        for c in sys.argv[1:]:
            try:
                if c == "stop": results.append(case_stop(s, big))
                elif c == "stop2": results.append(case_stop_timed(s, big))
                elif c == "fuse": results.append(case_fuse_close(s, big))
                elif c == "fusestop": results.append(case_fuse_stop(s, big))
                elif c == "fusekill": results.append(case_fuse_close(s, big, kill=True))
                elif c == "legacy": results.append(case_legacy(s, os.environ["LEGACY"]))
                else: results.append(case_change(s, c, big))
            except Exception as ex:
                log(f"{c}: FAILED {ex!r}")
                results.append({"case": c, "error": repr(ex)})
    finally:
        s.procs.stop_all()
    print(json.dumps(results, ensure_ascii=False, indent=1))
