#!/usr/bin/python3
"""End-to-end checks of the application on a display of its own: Xvfb with xcompmgr and a
private session bus. Every process started here is stopped at the end, whatever happens."""
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

APP = sys.argv[1]
TOOLS = ["Xvfb", "xcompmgr", "dbus-daemon", "xdotool", "xprop", "import", "convert"]
OPEN_BODY = (1390, 450)  # inside the open frame (1340, 321, 100, 258) on 1440 × 900
SKIP = 77


def main():
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIP
    started = []
    home = tempfile.mkdtemp(prefix="vova-e2e-")
    try:
        return run(started, home)
    finally:
        for p in reversed(started):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(home, ignore_errors=True)


def run(started, home):
    env = dict(os.environ)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)

    # The --mcp relay needs no display and no bus.
    bare = {k: v for k, v in env.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    check(subprocess.run([APP, "--mcp"], env=bare, timeout=5).returncode == 0, "--mcp exits 0 without a display")

    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    started.append(xvfb)
    os.close(write)
    display = os.read(read, 16).decode().strip()
    os.close(read)
    env["DISPLAY"] = ":" + display
    started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, text=True)
    started.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

    app = launch(started, env)
    panels = windows(env)
    check(len(panels) >= 2, "the panels are on screen")
    for wid in panels:
        props = subprocess.run(["xprop", "-id", wid, "_NET_WM_DESKTOP", "_NET_WM_STATE", "WM_HINTS"], env=env,
                               capture_output=True, text=True, timeout=5).stdout
        check("_NET_WM_DESKTOP(CARDINAL) = 4294967295" in props, "panel on every desktop")
        for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            check(state in props, "panel " + state)
        check("accepts input or input focus: False" in props, "panel takes no focus on a click")

    check(not is_open(env, home, "closed"), "starts closed")
    double_tap(env, "Alt_L")
    check(is_open(env, home, "open"), "a double tap of Alt opens the panel")
    double_tap(env, "Alt_L")
    check(not is_open(env, home, "closed-again"), "tapping twice again closes it")
    xdo(env, "keydown", "Alt_L")
    time.sleep(0.5)
    xdo(env, "keyup", "Alt_L")
    check(not is_open(env, home, "held"), "a held Alt does nothing")
    for _ in range(2):
        xdo(env, "keydown", "Alt_L", "keydown", "Shift_L", "keyup", "Shift_L", "keyup", "Alt_L")
        time.sleep(0.05)
    check(not is_open(env, home, "alt-shift"), "Alt+Shift does nothing")

    # A second launch hands over and leaves at once, touching nothing.
    data = os.path.join(home, "data", "Vovadavare")
    os.makedirs(os.path.join(data, "Scratch", "Loose"), exist_ok=True)
    t = time.monotonic()
    check(subprocess.run([APP], env=env, timeout=5).returncode == 0, "a second launch exits 0")
    check(time.monotonic() - t < 3, "a second launch exits at once")
    check(os.path.isdir(os.path.join(data, "Scratch", "Loose")), "a second launch leaves Scratch/Loose alone")
    check(app.poll() is None, "the first keeps running")

    # SIGTERM with a clean canvas: exit 0 within 5 s, no file written.
    before = snapshot(data)
    t = time.monotonic()
    app.send_signal(signal.SIGTERM)
    check(app.wait(timeout=6) == 0, "SIGTERM exits 0")
    check(time.monotonic() - t < 5, "SIGTERM exits within 5 s")
    check(snapshot(data) == before, "quitting with a clean canvas changes no file")

    # Alt+Space as the open key.
    config = os.path.join(home, "config", "Vovadavare")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump({"openKey": "optionSpace"}, f)
    app = launch(started, env)
    xdo(env, "key", "alt+space")
    check(is_open(env, home, "alt-space"), "Alt+Space opens the panel")
    app.send_signal(signal.SIGTERM)
    check(app.wait(timeout=6) == 0, "SIGTERM exits 0 again")
    print("all end-to-end checks passed")
    return 0


def launch(started, env):
    app = subprocess.Popen([APP], env=env)
    started.append(app)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not windows(env):
        time.sleep(0.1)
    time.sleep(0.5)
    return app


def windows(env):
    out = subprocess.run(["xdotool", "search", "--name", "^Vovadavare$"], env=env, capture_output=True, text=True,
                         timeout=5).stdout
    return out.split()


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=5)


def double_tap(env, key):
    xdo(env, "keydown", key, "keyup", key, "sleep", "0.08", "keydown", key, "keyup", key)


def is_open(env, home, name):
    time.sleep(0.8)  # the slide takes about 0.27 s
    shot = os.path.join(os.environ.get("VOVA_E2E_SHOTS", home), "e2e-" + name + ".png")
    subprocess.run(["import", "-window", "root", shot], env=env, check=True, timeout=10)
    x, y = OPEN_BODY
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], capture_output=True,
                         text=True, timeout=10).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out)
    return bool(match) and sum(int(v) for v in match.groups()) > 30


def snapshot(folder):
    seen = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            seen[p] = os.stat(p).st_mtime_ns
    return seen


def check(ok, what):
    if not ok:
        raise SystemExit("FAILED: " + what)
    print("ok: " + what)


if __name__ == "__main__":
    sys.exit(main())
