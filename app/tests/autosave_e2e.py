#!/usr/bin/python3
"""The open sheet saves itself: on the application's own display, a pencil line, a line drawn
while the button stays down for a while, words still being typed and a recolour all reach
sheet.json 2 s after the last change, so a kill -9 loses none of them. Under the layouts ru,us, Ctrl with the
key that types "я" still undoes. Killing during repeated saves always leaves a sheet.json that
reads. A folder that can't take the sheet: SIGTERM (what logging out sends) still exits at once,
with the unsaved line kept aside in the data folder, and the next start offers it back."""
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
    end = desk.deadline(deadline)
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


class unwritable:
    """The folder refuses new files while the block runs: its mode for a user, the immutable flag for
    root, whom no mode stops."""

    def __init__(self, *folders):
        self.folders = folders

    def __enter__(self):
        for folder in self.folders:
            if os.geteuid() == 0:
                subprocess.run(["chattr", "+i", folder], check=True, timeout=10)
            else:
                os.chmod(folder, 0o555)
        return self

    def __exit__(self, *exc):
        for folder in self.folders:
            if os.geteuid() == 0:
                subprocess.run(["chattr", "-i", folder], check=True, timeout=10)
            else:
                os.chmod(folder, 0o755)


def offered(env):
    """The shown dialogs: the application's questions, which its panels (tool windows) are not."""
    return [str(w) for w, _ in desk.shown_windows(env)
            if "_NET_WM_WINDOW_TYPE_DIALOG" in desk.xprop(env, str(w), "_NET_WM_WINDOW_TYPE")]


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

    sheet_file = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)[0]
    with open(sheet_file) as f:
        ident = json.load(f)["id"]
    # The sheet shown may be that one or, when the kill took the defaults naming it, a new one.
    with unwritable(os.path.dirname(os.path.dirname(sheet_file)), os.path.dirname(sheet_file)):
        app = desk.launch(started, env)
        desk.double_tap(env, "Alt_L")
        desk.check(desk.is_open(env, home, "autosave-unwritable", True), "the panel opens again")
        line(env, [(500, 650), (560, 700)])
        time.sleep(3)  # the autosave tries, and fails
        t = time.monotonic()
        app.send_signal(signal.SIGTERM)
        desk.check(app.wait(timeout=10) == 0, "SIGTERM with a folder that can't take the sheet exits 0")
        desk.check(time.monotonic() - t < 5, "and within 5 s")
    with open(sheet_file) as f:
        desk.check(len(json.load(f).get("strokes", [])) == len(strokes), "the folder kept its last sheet.json")
    copies = glob.glob(os.path.join(home, "data", "Vovadavare", "Recovered", "*", "sheet.json"))
    desk.check(len(copies) == 1, "one copy is kept aside", str(copies))
    copy = os.path.dirname(copies[0])
    with open(copies[0]) as f:
        kept = json.load(f)
    same = kept["id"] == ident
    desk.check(len(kept.get("strokes", [])) == (len(strokes) + 1 if same else 1), "the unsaved line is kept",
               str(len(kept.get("strokes", []))))
    with open(os.path.join(copy, "recovered.json")) as f:
        details = json.load(f)
    desk.check(details.get("sheet") == kept["id"] and
               (details.get("folder") == os.path.dirname(sheet_file) or not same),
               "the copy names its sheet and folder", str(details))

    # The next start offers it: Escape keeps it aside, and the start after puts it back with Return.
    for key in ("Escape", "Return"):
        app = desk.launch(started, env)
        desk.check(desk.until(lambda: offered(env), 60), "the next start offers the copy back")
        desk.xdo(env, "windowfocus", "--sync", offered(env)[0], "key", key)
        desk.check(desk.until(lambda: not offered(env), 30), key + " answers the offer")
        if key == "Escape":
            desk.check(os.path.isdir(copy), "kept aside, the copy stays")
            app.send_signal(signal.SIGTERM)
            desk.check(app.wait(timeout=10) == 0, "the app quits")
    desk.check(desk.until(lambda: not os.path.isdir(copy), 30), "put back, the copy goes")
    with open(sheet_file if same else glob.glob(os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "*",
                                                            "sheet.json"))[-1]) as f:
        desk.check(len(json.load(f).get("strokes", [])) == len(kept.get("strokes", [])), "the line is in its sheet")
    app.send_signal(signal.SIGTERM)
    desk.check(app.wait(timeout=10) == 0, "the app quits")
    print("the autosave end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
