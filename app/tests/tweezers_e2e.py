#!/usr/bin/python3
"""The tweezers on the application's own display: three pencil lines drawn, a loop round two of
them picks those two, and a drag of a corner handle grows them about their box's centre; the
third stays. One Ctrl+Z takes the whole growth back. Checked in sheet.json after each autosave."""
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
import strips_e2e as strips  # noqa: E402

HEIGHT = 900
LINES = [[(x, y) for x in range(300, 401, 20)] for y in (300, 360, 500)]


def main():
    return strips.in_session("vova-tweezers-e2e-", run)


def drag(env, points):
    x, y = points[0]
    desk.xdo(env, "mousemove", str(x), str(y), "mousedown", "1")
    for x, y in points[1:]:
        time.sleep(0.04)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.1)
    desk.xdo(env, "mouseup", "1")
    time.sleep(0.2)


def saved_lines(home, wanted):
    """The strokes' points in screen points (y down) once the autosave wrote `wanted` of them."""
    deadline = desk.deadline()
    while True:
        found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
        strokes = []
        if len(found) == 1:
            try:
                with open(found[0]) as f:
                    strokes = json.load(f).get("strokes", [])
            except ValueError:
                strokes = []
        lines = [[(p[0], HEIGHT - p[1]) for p in s.get("points", [])] for s in strokes]
        if wanted(lines) or time.monotonic() > deadline:
            return lines
        time.sleep(0.2)


def span(line):
    xs, ys = [p[0] for p in line], [p[1] for p in line]
    return min(xs), max(xs), min(ys), max(ys)


def near(line, x0, x1, y, slack=2.5):
    a, b, c, d = span(line)
    return abs(a - x0) <= slack and abs(b - x1) <= slack and abs(c - y) <= slack and abs(d - y) <= slack


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"tool": "pencil"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "tweezers-open", True), "a double tap of Alt opens the panel")
    for line in LINES:
        drag(env, line)
    drawn = saved_lines(home, lambda lines: len(lines) == 3)
    desk.check(len(drawn) == 3 and all(near(d, 300, 400, line[0][1]) for d, line in zip(drawn, LINES)),
               "three lines are drawn and saved", str(drawn))

    strips.canvas_keys(env, "v")
    loop = [(280, 280), (350, 275), (420, 280), (425, 330), (420, 380), (350, 385), (280, 380), (275, 330),
            (281, 282)]
    drag(env, loop)
    # The two picked lines span x 300…400, y 300…360 (±1 for the pencil); the handles sit at that
    # box grown by 6. The bottom-right one dragged to 1.5 times its distance from the centre.
    centre = (350, 330)
    corner = (407, 367)
    target = (round(centre[0] + 1.5 * (corner[0] - centre[0])), round(centre[1] + 1.5 * (corner[1] - centre[1])))
    steps = [(round(corner[0] + (target[0] - corner[0]) * t / 6), round(corner[1] + (target[1] - corner[1]) * t / 6))
             for t in range(7)]
    drag(env, steps)

    grown = lambda lines: len(lines) == 3 and near(lines[0], 275, 425, 285, 4)  # noqa: E731
    lines = saved_lines(home, grown)
    desk.check(grown(lines) and near(lines[1], 275, 425, 375, 4),
               "the loop picked the two lines and the corner grew them about their centre", str(lines))
    desk.check(near(lines[2], 300, 400, 500), "the third line stays", str(lines))

    strips.canvas_keys(env, "ctrl+z")
    back = lambda lines: len(lines) == 3 and near(lines[0], 300, 400, 300)  # noqa: E731
    lines = saved_lines(home, back)
    desk.check(back(lines) and near(lines[1], 300, 400, 360), "one Ctrl+Z takes the whole growth back", str(lines))

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    print("the tweezers end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
