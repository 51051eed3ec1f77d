#!/usr/bin/python3
"""The open sheet saves itself: on the application's own display, a pencil line, a line drawn
while the button stays down for a while, words still being typed and a recolour all reach
sheet.json 2 s after the last change, so a kill -9 loses none of them. Under the layouts ru,us, Ctrl with the
key that types "я" still undoes. Killing during repeated saves always leaves a sheet.json that
reads."""
import glob
import json
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402


def main():
    return desk.in_session("vova-autosave-e2e-", run)


def sheet_strokes(home):
    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        return json.load(f).get("strokes", [])


def saved(home, pred, deadline=15):
    """The saved strokes once they meet pred, or the last seen when the deadline passes: the save
    comes 2 s after the last change, and a busy machine writes it late."""
    end = time.monotonic() + deadline
    pattern = os.path.join(home, "data", "Vovadavare", "**", "sheet.json")
    while time.monotonic() < end:
        found = glob.glob(pattern, recursive=True)
        if len(found) == 1:
            try:
                with open(found[0]) as f:
                    strokes = json.load(f).get("strokes", [])
                if pred(strokes):
                    return strokes
            except (OSError, ValueError):
                pass  # replaced while read
        time.sleep(0.25)
    return sheet_strokes(home)


def line(env, points, hold=0.0):
    x, y = points[0]
    desk.xdo(env, "mousemove", str(x), str(y), "mousedown", "1")
    for x, y in points[1:]:
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(hold)
    desk.xdo(env, "mouseup", "1")


def start(started, env, home):
    desk.write_defaults(home, {"tool": "pencil"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "autosave-open", True), "a double tap of Alt opens the panel")
    return app


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    app = start(started, env, home)

    line(env, [(300, 300), (360, 330), (420, 360)])
    # A change while the button stays down: nothing is saved until 2 s after the release.
    line(env, [(300, 500), (360, 520), (420, 540)], hold=3)
    desk.xdo(env, "mousemove", "600", "300", "click", "1")
    time.sleep(0.3)
    # The keys go to the canvas's window, as when the panel holds the keyboard.
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                           timeout=desk.TOOL_SECONDS).stdout
    window = dict(line.split("=", 1) for line in where.split())["WINDOW"]
    desk.xdo(env, "windowfocus", "--sync", window)
    desk.xdo(env, "type", "--delay", "80", "hi")
    strokes = saved(home, lambda s: len(s) == 3 and any(x.get("text") == "hi" for x in s))
    desk.check(len(strokes) == 3, "both lines and the words are saved", str(strokes))
    desk.check(any(s.get("text") == "hi" for s in strokes), "words still being typed are saved", str(strokes))

    # Ctrl and the key of "я" (z in the Latin layout) undo the words.
    subprocess.run(["setxkbmap", "-layout", "ru,us"], env=env, check=True, timeout=10)
    desk.xdo(env, "key", "ctrl+Cyrillic_ya")
    strokes = saved(home, lambda s: not any(x.get("text") == "hi" for x in s))
    desk.check(not any(s.get("text") == "hi" for s in strokes), "Ctrl+я undid the words", str(strokes))
    subprocess.run(["setxkbmap", "-layout", "us"], env=env, check=True, timeout=10)

    # A recolour: the tweezers pick the first line and Tab gives it the next colour.
    before = {json.dumps(s.get("points")): s.get("color") for s in sheet_strokes(home)}
    desk.xdo(env, "key", "v")
    time.sleep(0.3)
    desk.xdo(env, "mousemove", "360", "330", "click", "1")
    time.sleep(0.3)
    desk.xdo(env, "key", "Tab")

    def colours(strokes):
        return {json.dumps(s.get("points")): s.get("color") for s in strokes}

    after = colours(saved(home, lambda s: colours(s) != before))
    recoloured = [k for k in after if k in before and after[k] != before[k]]
    desk.check(len(recoloured) == 1, "the recolour is saved", str(after))
    desk.xdo(env, "key", "p")

    # Kill at random moments while saves keep coming: what is left always reads.
    random.seed(7)
    for i in range(3):
        line(env, [(200 + 40 * i, 650), (260 + 40 * i, 700)])
        time.sleep(2 + random.random() * 0.4)
    os.kill(app.pid, signal.SIGKILL)
    app.wait(timeout=10)
    strokes = sheet_strokes(home)
    desk.check(len(strokes) >= 2, "after kill -9 sheet.json reads", str(len(strokes)))
    print("the autosave end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
