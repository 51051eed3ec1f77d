#!/usr/bin/python3
"""Search on the application's own display: Ctrl+K with the sheet holding the keyboard opens the
search panel with the keyboard in its field, typing finds the note just written on the open sheet,
Escape closes it, a click on the search tab at the edge opens and closes it, its scope menu keeps
it open and another window taking the keyboard closes it."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
import look_e2e as look  # noqa: E402

PANEL = (660, 540)


def main():
    return desk.in_session("vova-search-e2e-", run)


def search_frames(env):
    return [f for f in look.panel_frames(env) if (f[2], f[3]) == PANEL]


def focused_size(env):
    out = subprocess.run(["xdotool", "getwindowfocus", "getwindowgeometry"], env=env, capture_output=True,
                         text=True, timeout=5).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split("Geometry:")[1].strip().split("x")
            return int(w), int(h)
    return None


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    beneath = subprocess.Popen(["xev", "-geometry", "300x200+20+20"], env=env, stdout=subprocess.DEVNULL)
    started.append(beneath)
    desk.check(desk.until(lambda: subprocess.run(["xdotool", "search", "--name", "Event Tester"], env=env,
                                                 capture_output=True, timeout=5).stdout != b""), "xev is up")
    app = look.launch_with(started, env, home, {"tool": "pencil"})

    # A note with words on the open sheet.
    desk.xdo(env, "key", "n")
    time.sleep(0.5)
    desk.xdo(env, "type", "--delay", "40", "plum jam")
    time.sleep(0.3)
    desk.xdo(env, "key", "Escape")  # ends the typing
    time.sleep(0.3)

    desk.xdo(env, "key", "ctrl+k")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1, 15), "Ctrl+K opens the search panel",
               str(look.panel_frames(env)))
    desk.check(desk.until(lambda: focused_size(env) == PANEL, 15), "the search panel has the keyboard",
               str(focused_size(env)))
    x, y, _, _ = search_frames(env)[0]
    desk.xdo(env, "type", "--delay", "60", "plum")

    # The first row's badge is the note's butter-yellow swatch.
    def swatch():
        shot = desk.look(env)
        desk.keep(shot, home, "search-typed")
        r, g, b = shot.pixel(x + 43, y + 95)
        return r > 225 and g > 200 and b < 170
    desk.check(desk.until(swatch, 15), "typing finds the note on the open sheet")

    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: not search_frames(env)), "Escape closes the panel")

    # The search tab on the right edge lies on its side, 62 × 52.
    tabs = [f for f in look.panel_frames(env) if (f[2], f[3]) == (62, 52)]
    desk.check(len(tabs) == 1, "the search tab stands at the right edge", str(look.panel_frames(env)))
    tx, ty = tabs[0][0] + 31, tabs[0][1] + 26
    desk.xdo(env, "mousemove", str(tx), str(ty), "click", "1")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1), "a click on the tab opens the panel")
    desk.xdo(env, "mousemove", str(tx), str(ty), "click", "1")
    desk.check(desk.until(lambda: not search_frames(env)), "a second click closes it")

    # Closed, the keyboard is back with the sheet (its one-point key window), the pencil in hand.
    desk.check(desk.until(lambda: focused_size(env) == (1, 1), 15), "the sheet has the keyboard again",
               str(focused_size(env)))

    # The scope menu keeps the panel open; another window taking the keyboard closes it.
    desk.xdo(env, "key", "ctrl+k")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1, 15), "Ctrl+K opens it again")
    x, y, _, _ = search_frames(env)[0]
    desk.xdo(env, "mousemove", str(x + 590), str(y + 28), "click", "1")
    time.sleep(1)
    desk.check(len(search_frames(env)) == 1, "the scope menu leaves the panel open")
    desk.xdo(env, "key", "Escape")  # the menu's
    time.sleep(0.5)
    desk.check(len(search_frames(env)) == 1, "closing the menu leaves it open too")
    other = subprocess.run(["xdotool", "search", "--name", "Event Tester"], env=env, capture_output=True, text=True,
                           timeout=5).stdout.split()
    desk.check(len(other) == 1, "a window lies beneath", str(other))
    desk.xdo(env, "windowfocus", "--sync", other[0])
    desk.check(desk.until(lambda: not search_frames(env)), "another window taking the keyboard closes it")
    look.stop(app, home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
