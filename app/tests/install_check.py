#!/usr/bin/env python3
"""Installing as a desktop application: `cmake --install` into a scratch prefix places the program,
its icons in the theme's sizes, a desktop entry that desktop-file-validate passes and a D-Bus
service, both naming the installed program; with DESTDIR they still name it where it will be."""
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

    staged = install("/opt/vova", os.path.join(scratch, "stage"))
    with open(os.path.join(staged, "share", "dbus-1", "services", NAME + ".service")) as f:
        check('Exec="/opt/vova/bin/vovadavare"' in f.read(), "a staged install names the program's final place")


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
