#!/usr/bin/python3
"""A pencil line drawn with the real pointer on the application's own display: opened with the
pencil in hand, a press, drag and release on the canvas leave, once the application saves on
SIGTERM, one pencil stroke in sheet.json along the dragged path in y-up sheet points. The next
launch opens that sheet again, its red line on screen once the panel slides out."""
import glob
import json
import os
import signal
import sys
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HEIGHT = 900
PATH = [(300, 300), (340, 320), (380, 340), (420, 360), (460, 380)]


def main():
    return desk.in_session("vova-canvas-e2e-", run)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)

    # The pixel theme's first ink is red.
    desk.write_defaults(home, {"tool": "pencil", "theme": "pixel", "color": 0})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "canvas-open", True), "a double tap of Alt opens the panel")

    x, y = PATH[0]
    desk.xdo(env, "mousemove", str(x), str(y), "mousedown", "1")
    for x, y in PATH[1:]:
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.05)
    desk.xdo(env, "mouseup", "1")
    time.sleep(0.5)
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")

    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    desk.check(os.path.getsize(os.path.join(os.path.dirname(found[0]), "preview.png")) > 0,
               "its preview.png is written too")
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

    # The next launch shows the same sheet: its red line is on screen once the panel is open.
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "reopened", True), "the panel opens again")
    # The pencil's grain leaves gaps: look for red anywhere close to the middle of the line. On a
    # busy machine the sheet may be drawn a moment after the panel shows, so look again until then.
    x, y = PATH[2]
    deadline = desk.deadline()
    while True:
        shot = desk.look(env)
        spots = [shot.pixel(x + dx, y + dy) for dy in range(-4, 5) for dx in range(-4, 5)]
        red = any(r > 180 and g < 130 and b < 130 for r, g, b in spots)
        if red or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    desk.keep(shot, home, "e2e-reopened")
    desk.check(red,
               "the remembered sheet shows its red line", str(spots[:9]))
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0 again")
    print("the canvas end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
