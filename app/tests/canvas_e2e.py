#!/usr/bin/python3
"""A pencil line drawn with the real pointer on the application's own display: opened with the
pencil in hand, a press, drag and release on the canvas leave, once the application saves on
SIGTERM, one pencil stroke in sheet.json along the dragged path in y-up sheet points."""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HEIGHT = 900
PATH = [(300, 300), (340, 320), (380, 340), (420, 360), (460, 380)]


def main():
    missing = [t for t in desk.TOOLS if not shutil.which(t)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return desk.SKIP
    started = []
    home = tempfile.mkdtemp(prefix="vova-canvas-e2e-")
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
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "strict_string_checks=0"]))
    env["DISPLAY"] = desk.start_display(started, env)
    started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, text=True)
    started.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

    config = os.path.join(home, "config", "Vovadavare")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump({"tool": "pencil"}, f)
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "canvas-open"), "a double tap of Alt opens the panel")

    x, y = PATH[0]
    desk.xdo(env, "mousemove", str(x), str(y), "mousedown", "1")
    for x, y in PATH[1:]:
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.05)
    desk.xdo(env, "mouseup", "1")
    time.sleep(0.5)
    app.send_signal(signal.SIGTERM)
    desk.check(app.wait(timeout=30) == 0, "SIGTERM exits 0")

    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        strokes = json.load(f).get("strokes", [])
    desk.check(len(strokes) == 1, "one stroke", str(strokes))
    stroke = strokes[0]
    desk.check(stroke.get("tool") == "pencil", "a pencil stroke", str(stroke))
    points = stroke.get("points", [])
    first, last = points[0], points[-1]
    near = lambda p, q: abs(p[0] - q[0]) <= 1 and abs(p[1] - q[1]) <= 1  # noqa: E731
    desk.check(near(first, (PATH[0][0], HEIGHT - PATH[0][1])), "it starts at the press, y up", str(points))
    desk.check(near(last, (PATH[-1][0], HEIGHT - PATH[-1][1])), "it ends at the release, y up", str(points))
    print("the canvas end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
