#!/usr/bin/python3
"""The panel's look on the application's own display: a click on a gel pen of the open case takes
up that pen and a click between two pens the nearer one, as the stored settings say; clicks on
the empty part of the keychain's window and on the reaction's window reach a window beneath."""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

# A full-screen window under the panels.
BENEATH = ["xev", "-geometry", "1440x900+0+0", "-event", "button"]


def main():
    return desk.in_session("vova-look-e2e-", run)


def panel_frames(env):
    """The mapped panel windows' frames, (x, y, w, h) in y-down screen pixels."""
    return desk.app_frames(env)


def passes_through(env, x, y, frame):
    """Whether the pointer at (x, y), inside the window of `frame`, is over another window beneath:
    X finds the window under the pointer through the input shapes."""
    desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.3)
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                         timeout=desk.TOOL_SECONDS).stdout
    under = re.search(r"WINDOW=(\d+)", out)
    if not under:
        return False, out
    info = subprocess.run(["xwininfo", "-id", under.group(1)], env=env, capture_output=True, text=True,
                          timeout=desk.TOOL_SECONDS).stdout
    value = lambda name: int(info.split(name)[1].split()[0])  # noqa: E731
    seen = (value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"))
    return seen != tuple(frame), out + info


def launch_with(started, env, home, settings):
    desk.write_defaults(home, settings)
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "look-open", True), "a double tap of Alt opens the panel")
    return app


def stop(app, home):
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    with open(os.path.join(home, "config", "Vovadavare", "defaults.json")) as f:
        return json.load(f)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    beneath = subprocess.Popen(BENEATH, env=env, stdout=subprocess.DEVNULL)
    started.append(beneath)
    deadline = desk.deadline()
    while time.monotonic() < deadline and not subprocess.run(
            ["xdotool", "search", "--name", "Event Tester"], env=env, capture_output=True,
            timeout=desk.TOOL_SECONDS).stdout:
        time.sleep(0.1)
    desk.check(beneath.poll() is None, "a window lies beneath")

    app = launch_with(started, env, home, {"tool": "pencil", "color": 3})
    frames = panel_frames(env)
    # The open case on the right edge: 100 wide, 258 high, turned so the case's x runs down.
    case = [f for f in frames if f[2] == 100 and f[3] == 258]
    desk.check(len(case) == 1, "the open case is on the right edge", str(frames))
    x, y, w, _ = case[0]
    # Case point (cx, cy) shows at window (w - cy, cx); the pens start 12 + 6 + 17 + 16 = 51 in, 10 wide.
    at = lambda cx, cy: (x + w - cy, y + cx)  # noqa: E731
    desk.xdo(env, "mousemove", *map(str, at(56, 20)), "click", "1")
    time.sleep(0.5)
    desk.xdo(env, "mousemove", *map(str, at(73, 20)), "click", "1")  # between pens 1 and 2, nearer 2
    time.sleep(0.5)

    chain = [f for f in frames if f[2] == 260 and f[3] == 260]
    desk.check(len(chain) == 1, "the keychain's window is up", str(frames))
    kx, ky = chain[0][0] + 20, chain[0][1] + 20
    ok, where = passes_through(env, kx, ky, chain[0])
    desk.check(ok, "the keychain's empty part lets the pointer through to the window beneath", where)

    stored = stop(app, home)
    desk.check(stored.get("tool") == "gelPen", "the click took up the gel pen", str(stored))
    desk.check(stored.get("color") == 2, "the click between pens took the nearer one", str(stored))

    # In the pixel theme opening raises "START!" in the reaction window, which takes no clicks.
    app = launch_with(started, env, home, {"theme": "pixel"})
    reaction = [f for f in panel_frames(env) if f[2] == 200 and f[3] == 70]
    desk.check(len(reaction) == 1, "the reaction window shows", str(panel_frames(env)))
    rx, ry = reaction[0][0] + 100, reaction[0][1] + 35
    ok, where = passes_through(env, rx, ry, reaction[0])
    desk.check(ok, "the reaction lets the pointer through to the window beneath", where)
    stop(app, home)
    print("the look end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
