#!/usr/bin/env python3
"""Checks the Debian package that cpack built: its name, its fields and dependencies, what it
installs, the icons, the desktop entry and the AppStream metadata, and lintian's verdict.

Only the Python standard library is used; the tools are Debian's own (dpkg-deb, lintian,
appstreamcli, desktop-file-validate). Exit status: 0 passed, 1 failed, 77 a tool is missing.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TOOLS = ["dpkg-deb", "lintian", "appstreamcli", "desktop-file-validate"]
ICON_SIZES = (48, 64, 128, 256)
METAINFO = "usr/share/metainfo/org.vellotan.Vellotan.metainfo.xml"
DESKTOP = "usr/share/applications/vellotan.desktop"


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode(errors="replace")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_keys(path):
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                keys[key.strip()] = value.strip()
    return keys


def check(deb, version, problems):
    expected_name = f"vellotan_{version}_amd64.deb"
    if os.path.basename(deb) != expected_name:
        problems.append(f"package named {os.path.basename(deb)}, expected {expected_name}")

    fields = {}
    for field in ("Package", "Version", "Architecture", "Depends", "Section", "Maintainer"):
        _, value = run(["dpkg-deb", "-f", deb, field])
        fields[field] = value.strip()
    if (fields["Package"], fields["Version"], fields["Architecture"]) != (
            "vellotan", version, "amd64"):
        problems.append(f"control fields {fields}")
    depends = {d.strip().split(" ")[0] for d in fields["Depends"].split(",")}
    # Found by dpkg-shlibdeps in the program's links, and named for what it loads at run time.
    for package in ("libc6", "libqt6widgets6", "libqt6dbus6", "libtiff6", "liblcms2-2",
                    "libexif12", "qt6-qpa-plugins", "qt6-translations-l10n", "fonts-noto-cjk"):
        if package not in depends:
            problems.append(f"Depends lacks {package}: {fields['Depends']}")

    root = tempfile.mkdtemp(prefix="vellotan-deb-")
    try:
        status, out = run(["dpkg-deb", "-x", deb, root])
        if status:
            problems.append("dpkg-deb -x failed: " + out)
            return
        files = sorted(os.path.relpath(os.path.join(d, f), root)
                       for d, _, names in os.walk(root) for f in names)
        wanted = ["usr/bin/vellotan", DESKTOP, METAINFO, "usr/share/doc/vellotan/copyright",
                  "usr/share/doc/vellotan/changelog.gz", "usr/share/man/man1/vellotan.1.gz"]
        wanted += [f"usr/share/icons/hicolor/{n}x{n}/apps/vellotan.png" for n in ICON_SIZES]
        for path in wanted:
            if path not in files:
                problems.append(f"the package does not install /{path}")
        extra = set(files) - set(wanted)
        if extra:
            problems.append("the package installs more: " + ", ".join(sorted(extra)))
        if not os.access(os.path.join(root, "usr/bin/vellotan"), os.X_OK):
            problems.append("/usr/bin/vellotan is not executable")

        for n in ICON_SIZES:
            icon = os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/vellotan.png")
            if os.path.exists(icon) and png_size(icon) != (n, n):
                problems.append(f"icon for {n}x{n} is {png_size(icon)}")

        desktop = os.path.join(root, DESKTOP)
        if os.path.exists(desktop):
            keys = desktop_keys(desktop)
            if keys.get("Exec") != "vellotan %F" or keys.get("Icon") != "vellotan":
                problems.append(f"desktop entry Exec={keys.get('Exec')!r} "
                                f"Icon={keys.get('Icon')!r}")
            status, out = run(["desktop-file-validate", desktop])
            if status or out.strip():
                problems.append("desktop-file-validate: " + out)

        # The licence: GPL-3.0-or-later for the program, in Debian's machine-readable copyright
        # (which points to the system's copy of the text) and in the AppStream metadata.
        copyright_file = os.path.join(root, "usr/share/doc/vellotan/copyright")
        if os.path.exists(copyright_file):
            with open(copyright_file, encoding="utf-8") as f:
                text = f.read()
            if ("Files: *\nCopyright: " not in text or "\nLicense: GPL-3+\n" not in text
                    or "/usr/share/common-licenses/GPL-3" not in text):
                problems.append("copyright does not give the program GPL-3+")
        metainfo = os.path.join(root, METAINFO)
        if os.path.exists(metainfo):
            with open(metainfo, encoding="utf-8") as f:
                if "<project_license>GPL-3.0-or-later</project_license>" not in f.read():
                    problems.append("AppStream metadata lacks project_license GPL-3.0-or-later")
            status, out = run(["appstreamcli", "validate", "--no-net", metainfo])
            print(out, end="")
            if status:
                problems.append("appstreamcli validate failed")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    status, out = run(["lintian", "--tag-display-limit", "0", deb])
    print("lintian:\n" + out, end="")
    errors = [line for line in out.splitlines() if line.startswith("E:")]
    if errors:
        problems.append("lintian reports errors:\n    " + "\n    ".join(errors))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package-dir", required=True, help="where cpack wrote the package")
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print(f"SKIP: missing {', '.join(missing)} (installed by ./build.sh test)")
        return 77
    debs = [f for f in os.listdir(args.package_dir) if f.endswith(".deb")]
    if len(debs) != 1:
        print(f"FAIL: expected one package in {args.package_dir}, found {debs}")
        return 1
    problems = []
    check(os.path.join(args.package_dir, debs[0]), args.version, problems)
    if problems:
        print("FAIL:\n  " + "\n  ".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
