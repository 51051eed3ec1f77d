#!/usr/bin/python3
"""The paper clip on the application's own display: with the gel pen in hand, Ctrl+O opens one
chooser however often it is pressed; two chosen pictures are taped onto the sheet and the gel pen
is back in hand (a drag draws with it); a cancelled chooser adds nothing."""
import glob
import json
import os
import signal
import subprocess
import sys
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

TITLE = "^Attach Files$"


def main():
    return desk.in_session("vova-adding-e2e-", run)


def choosers(env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=env, capture_output=True,
                         text=True, timeout=desk.TOOL_SECONDS).stdout
    return out.split()


def wait_for(test, seconds=10):
    deadline = desk.deadline(seconds)
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(0.1)
    return test()


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    pictures = os.path.join(home, "pictures")
    os.makedirs(pictures)
    for name, colour in (("red.png", "red"), ("blue.png", "blue")):
        subprocess.run(["convert", "-size", "40x30", "xc:" + colour, os.path.join(pictures, name)], check=True)

    desk.write_defaults(home, {"tool": "gelPen"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "adding-open", True), "a double tap of Alt opens the panel")
    def focus_canvas():
        """The keys go to the canvas's window, as when the panel holds the keyboard."""
        desk.xdo(env, "mousemove", "700", "450")
        time.sleep(0.3)
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True,
                               text=True, timeout=desk.TOOL_SECONDS).stdout
        desk.xdo(env, "windowfocus", "--sync", dict(line.split("=", 1) for line in where.split())["WINDOW"])

    focus_canvas()
    desk.xdo(env, "key", "ctrl+o")
    desk.check(wait_for(lambda: len(choosers(env)) == 1), "Ctrl+O opens the chooser")
    desk.xdo(env, "key", "ctrl+o")
    time.sleep(1)
    desk.check(len(choosers(env)) == 1, "a second Ctrl+O opens no second chooser", str(choosers(env)))
    desk.xdo(env, "type", "--delay", "20", pictures + "/")
    desk.xdo(env, "key", "Return")
    time.sleep(2)  # the chooser lists the folder before it takes names

    def choose():
        desk.xdo(env, "type", "--delay", "20", '"red.png" "blue.png"')
        desk.xdo(env, "key", "Return")
        return wait_for(lambda: not choosers(env), 20)

    closed = choose()
    for _ in range(2):
        if closed:
            break
        # On a very busy machine typed names have gone astray once: the chooser stayed open, maybe
        # behind a warning under its own title. Dismiss any warning and type them again.
        if len(choosers(env)) > 1:
            desk.xdo(env, "key", "Return")
            wait_for(lambda: len(choosers(env)) == 1, 5)
        left = choosers(env)
        if not left:
            closed = True
            break
        desk.xdo(env, "windowfocus", "--sync", left[0])
        desk.xdo(env, "key", "ctrl+a")
        closed = choose()
    desk.check(closed, "choosing closes the chooser")

    # Without a window manager nobody hands the keyboard on when a window closes.
    focus_canvas()
    desk.xdo(env, "key", "ctrl+o")
    desk.check(wait_for(lambda: len(choosers(env)) == 1), "the chooser opens again")
    desk.xdo(env, "windowfocus", "--sync", choosers(env)[0])
    desk.xdo(env, "key", "Escape")
    desk.check(wait_for(lambda: not choosers(env)), "Escape cancels it")

    # The gel pen is back in hand: a drag draws with it, once the panel has taken the pen up again
    # (slow on a busy machine).
    time.sleep(3)
    desk.xdo(env, "mousemove", "300", "700", "mousedown", "1")
    for x in (330, 360, 390, 420):
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), "720")
    desk.xdo(env, "mouseup", "1")
    time.sleep(0.5)
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")

    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        sheet = json.load(f)
    images = sheet.get("images", [])
    desk.check(len(images) == 2, "two pictures taped on, none from the cancelled chooser", str(images))
    tools = [s.get("tool") for s in sheet.get("strokes", [])]
    desk.check(tools == ["gelPen"], "the gel pen came back", str(tools))
    print("the adding end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
