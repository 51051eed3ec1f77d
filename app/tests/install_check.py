#!/usr/bin/env python3
"""Installing as a desktop application: `cmake --install` into a scratch prefix places the program,
its icons in the theme's sizes, a desktop entry that desktop-file-validate passes and a D-Bus
service, both naming the installed program; with DESTDIR they still name it where it will be.
The removal takes it all away again, the menu's cache of file types included."""
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile

BUILD = sys.argv[1]
SKIP = 77
NAME = "com.veziviv.vovadavare"
failures = []


def check(ok, what, detail=""):
    if not ok:
        failures.append(what)
        print("FAIL:", what, detail)


def install(prefix, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env, capture_output=True, text=True,
                       timeout=90)
    check(r.returncode == 0, "cmake --install into " + prefix, r.stdout + r.stderr)
    return (destdir or "") + prefix


def entry(path):
    parser = configparser.RawConfigParser(strict=True, interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def run(scratch):
    prefix = os.path.join(scratch, "prefix with space")
    root = install(prefix)
    program = os.path.join(prefix, "bin", "vovadavare")
    check(os.access(program, os.X_OK), "the program is installed")
    desktop = os.path.join(root, "share", "applications", NAME + ".desktop")
    service = os.path.join(root, "share", "dbus-1", "services", NAME + ".service")
    r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate passes the entry", r.stdout + r.stderr)

    app = entry(desktop)["Desktop Entry"]
    check(app.get("DBusActivatable") == "true", "the entry is started over D-Bus, by its file's name")
    check(app.get("Exec") == '"%s" %%U' % program, "the entry runs the installed program", app.get("Exec"))
    types = app.get("MimeType", "").split(";")
    for wanted in ("image/png", "image/jpeg", "application/pdf", "text/markdown", "x-scheme-handler/vovadavare"):
        check(wanted in types, "the entry opens " + wanted, app.get("MimeType"))
    icon = app.get("Icon")
    check(icon == NAME, "the icon is named for the application", icon)

    bus = entry(service)["D-BUS Service"]
    check(bus.get("Name") == NAME, "the service owns the bus name", bus.get("Name"))
    check(bus.get("Exec") == '"%s"' % program, "the service starts the installed program", bus.get("Exec"))

    icons = os.path.join(root, "share", "icons", "hicolor")
    for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
        png = os.path.join(icons, "%dx%d" % (size, size), "apps", NAME + ".png")
        check(os.path.isfile(png) and png_size(png) == (size, size), "a %d-pixel icon" % size, png)
    check(os.path.isfile(os.path.join(icons, "scalable", "apps", NAME + ".svg")), "the scalable icon")

    with open(os.path.join(BUILD, "install_manifest.txt")) as f:
        listed = f.read().split("\n")
    check(desktop in listed and service in listed and program in listed,
          "the list of installed files names the entry, the service and the program")

    removal(prefix, listed)

    staged = install("/opt/vova", os.path.join(scratch, "stage"))
    with open(os.path.join(staged, "share", "dbus-1", "services", NAME + ".service")) as f:
        check('Exec="/opt/vova/bin/vovadavare"' in f.read(), "a staged install names the program's final place")


def removal(prefix, listed):
    """The README's removal after the menu's cache was made, as scripts/run makes it: every listed
    file goes, no folder is left empty, the cache no longer names the entry, and what is not ours stays."""
    applications = os.path.join(prefix, "share", "applications")
    r = subprocess.run(["update-desktop-database", applications], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0, "update-desktop-database runs", r.stderr)
    with open(os.path.join(applications, "mimeinfo.cache")) as f:
        check(NAME + ".desktop" in f.read(), "the menu's cache names the entry once installed")
    other = os.path.join(prefix, "share", "icons", "hicolor", "48x48", "apps", "someone-else.png")
    with open(other, "wb") as f:
        f.write(b"not ours")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "uninstall")
    r = subprocess.run([script, BUILD], capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "scripts/uninstall runs", r.stdout + r.stderr)
    left = [path for path in listed if path and os.path.lexists(path)]
    check(not left, "every installed file is removed", str(left))
    cache = os.path.join(applications, "mimeinfo.cache")
    if os.path.exists(cache):
        with open(cache) as f:
            check(NAME not in f.read(), "the menu's cache no longer names the entry")
    empty = [folder for folder, dirs, files in os.walk(prefix) if not dirs and not files]
    check(not empty, "no empty folder is left behind", str(empty))
    check(os.path.isfile(other), "a file that is not ours stays")


def main():
    if shutil.which("desktop-file-validate") is None:
        print("skipped: no desktop-file-validate (desktop-file-utils)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="vova-install-") as scratch:
        run(scratch)
    if failures:
        return 1
    print("the install check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
