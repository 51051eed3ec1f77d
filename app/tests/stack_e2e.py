#!/usr/bin/python3
"""The sheet stack and the lock on the application's own display: a still click on the stack
opens the sheet browser and a second closes it; a pull of 28 points leaves the drawn sheet and
one past it tears it off; locked, wheel turns over the sheet reach the window behind, and a
moment after the last one the sheet takes the pointer again with a tool in hand."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
import look_e2e as look  # noqa: E402


def main():
    return desk.in_session("vova-stack-e2e-", run)


def shot_pixel(env, home, name, x, y):
    shot = desk.look(env)
    desk.keep(shot, home, name)
    return shot.pixel(x, y)


def until(test, seconds=15):
    """Whether `test` holds within `seconds`: state shown on the display, not a guess at how long the
    application takes to show it."""
    deadline = desk.deadline(seconds)
    while True:
        if test():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    log = open(os.path.join(home, "beneath.log"), "w")
    beneath = subprocess.Popen(["xev", "-geometry", "1440x900+0+0", "-event", "button"], env=env, stdout=log)
    started.append(beneath)
    desk.check(until(lambda: subprocess.run(["xdotool", "search", "--name", "Event Tester"], env=env,
                                            capture_output=True, timeout=desk.TOOL_SECONDS).stdout != b""),
               "a window lies beneath")
    # Large: a point is 1.25 pixels, so 35 pixels pull 28 points and 36 pull 28.8.
    app = look.launch_with(started, env, home, {"tool": "pencil", "zazezSize": "large"})
    frames = look.panel_frames(env)
    stack = [f for f in frames if f[2] in (87, 88) and f[3] == 80]
    desk.check(len(stack) == 1, "the stack stands at the right edge", str(frames))
    sx, sy = stack[0][0] + stack[0][2] // 2, stack[0][1] + stack[0][3] // 2

    browser = lambda: [f for f in look.panel_frames(env) if f[2] == 320 and f[3] == 430]  # noqa: E731
    def toggle_browser(shown):
        desk.xdo(env, "mousemove", str(sx), str(sy), "click", "1")
        return until(lambda: len(browser()) == (1 if shown else 0))

    desk.check(toggle_browser(True), "a still click opens the browser")
    desk.check(toggle_browser(False), "a second click closes it")

    # A level line through the spot looked at, drawn in steps the canvas sees one by one.
    desk.xdo(env, "mousemove", "600", "440", "mousedown", "1")
    for x in range(620, 820, 20):
        desk.xdo(env, "sleep", "0.03", "mousemove", str(x), "440")
    desk.xdo(env, "mouseup", "1")
    blank = shot_pixel(env, home, "blank", 700, 200)
    desk.check(until(lambda: shot_pixel(env, home, "drawn", 700, 440) != blank), "the line shows")
    ink = shot_pixel(env, home, "drawn", 700, 440)

    def pull(by):
        desk.xdo(env, "mousemove", str(sx), str(sy), "mousedown", "1", "mousemove", str(sx - 8), str(sy),
                 "mousemove", str(sx - by), str(sy), "sleep", "0.1", "mouseup", "1")

    pull(35)
    # Events are handled in order: once a later click has opened and closed the browser, the
    # release of the pull has been handled, and a tear-off would have begun.
    desk.check(toggle_browser(True) and toggle_browser(False), "the browser follows the pull")
    desk.check(shot_pixel(env, home, "pulled-35", 700, 440) == ink, "a pull of 28 points leaves the sheet")
    pull(36)
    desk.check(until(lambda: shot_pixel(env, home, "pulled-36", 700, 440) != ink),
               "a pull past 28 points tears the sheet off")

    controls = [f for f in look.panel_frames(env) if f[3] == 48 and f[0] == 18]
    desk.check(len(controls) == 1, "the view controls show", str(look.panel_frames(env)))
    cx, cy, cw, _ = controls[0]
    desk.xdo(env, "mousemove", str(cx + cw - 36), str(cy + 24), "click", "1")
    time.sleep(0.5)
    for _ in range(6):
        desk.xdo(env, "mousemove", "700", "300", "click", "5")
        time.sleep(0.05)

    def seen():
        with open(os.path.join(home, "beneath.log")) as f:
            return f.read()

    desk.check(until(lambda: "button 5" in seen()), "locked, the wheel reaches the window behind", seen()[-2000:])
    time.sleep(1)
    overlay = [f for f in look.panel_frames(env) if f[2] == 1440 and f[3] == 900]
    desk.check(len(overlay) == 1, "the overlay covers the screen", str(look.panel_frames(env)))
    through, where = look.passes_through(env, 700, 300, overlay[0])
    desk.check(not through, "after a quiet moment the sheet takes the pointer again", where)
    look.stop(app, home)
    print("the stack end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
