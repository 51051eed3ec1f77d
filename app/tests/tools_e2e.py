#!/usr/bin/python3
"""The open key and Escape on the application's own display: a double tap of Alt opens the panel
and, with a tool held, shuts it again; two quick Escapes typed while another window has the
focus shut the panel, two a second apart do not; and Escape closes the popover in front before it
puts the tool away."""
import glob
import json
import os
import shutil
import subprocess
import sys
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402


def main():
    if not shutil.which("xmessage"):
        print("skipped: missing xmessage")
        return desk.SKIP
    return desk.in_session("vova-tools-e2e-", run)


def other_window(env):
    return subprocess.run(["xdotool", "search", "--name", "^other$"], env=env, capture_output=True, text=True,
                          timeout=desk.TOOL_SECONDS).stdout.split()


def start_other(env, started):
    """A window of another client, to hold the keyboard."""
    other = subprocess.Popen(["xmessage", "-name", "other", "-title", "other", "-geometry", "+10+10", "elsewhere"],
                             env=env)
    started.append(other)
    deadline = desk.deadline()
    while time.monotonic() < deadline and not other_window(env):
        time.sleep(0.1)
    desk.check(bool(other_window(env)), "another client's window shows")
    return other


def focus_other(env):
    desk.xdo(env, "windowfocus", "--sync", other_window(env)[0])


def strokes(home):
    """The strokes of the saved sheet."""
    found = glob.glob(os.path.join(home, "data", "Vovadavare", "Zazez", "**", "sheet.json"), recursive=True)
    try:
        with open(found[0]) as f:
            return json.load(f).get("strokes", [])
    except (IndexError, OSError, ValueError):
        return []


def scribble(env, y):
    desk.xdo(env, "mousemove", "300", str(y), "mousedown", "1")
    for x in range(320, 440, 20):
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), str(y + 10))
    desk.xdo(env, "mouseup", "1")


def popovers_first(env, home):
    """With the panel open and a pen in hand: Escape closes the sheets list and the pen still draws,
    the next Escape puts it away; with the tools away, Escape typed elsewhere closes the archive
    drawer; and Escape closes the settings window opened with Ctrl+,."""
    def shown(size):
        return any(f[2:] == size for f in desk.app_frames(env))

    desk.xdo(env, "key", "p")
    desk.xdo(env, "mousemove", "1432", "620", "click", "1")  # the sheet stack
    desk.check(desk.until(lambda: shown((320, 430)), 10), "a click on the stack shows the sheets list")
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: not shown((320, 430)), 10), "Escape closes the sheets list")
    before = len(strokes(home))
    scribble(env, 300)
    desk.check(desk.until(lambda: len(strokes(home)) == before + 1, 20), "the pen stays in hand and draws",
               str(len(strokes(home))))
    time.sleep(1)  # well apart from the next, which is no second of a pair
    desk.xdo(env, "key", "Escape")
    time.sleep(1)
    scribble(env, 500)
    time.sleep(3)
    desk.check(len(strokes(home)) == before + 1, "the next Escape puts the pen away", str(len(strokes(home))))

    desk.xdo(env, "mousemove", "1410", "680", "click", "1")  # the archive tab
    desk.check(desk.until(lambda: shown((340, 440)), 10), "a click on the tab shows the archive drawer")
    desk.xdo(env, "mousemove", "700", "450", "key", "Escape")
    desk.check(desk.until(lambda: not shown((340, 440)), 10), "Escape typed elsewhere closes the drawer")

    desk.double_tap(env, "Alt_L")  # the pen again, and the keyboard with it
    time.sleep(1)
    desk.xdo(env, "key", "ctrl+comma")
    desk.check(desk.until(lambda: shown((820, 580)), 20), "Ctrl+, opens the settings window")

    def settings_has_keys():
        ours = {int(w) for w in desk.windows(env)}
        out = subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True, text=True,
                             timeout=desk.TOOL_SECONDS).stdout.strip()
        return out.isdigit() and any(w == int(out) and f[2:] == (820, 580) for w, f in desk.shown_windows(env, ours))
    # On a busy machine the window shows before it takes the keys: an Escape sent then goes elsewhere.
    desk.check(desk.until(settings_has_keys, 20), "the settings window takes the keys")
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: not shown((820, 580)), 10), "Escape closes it")


def run(started, home):
    env = desk.app_env(home)
    # The presses are read from the open key's reports, quiet unless asked for.
    env["QT_LOGGING_RULES"] = "vovadavare.keys.info=true"
    desk.start_session(started, env)
    log_path = os.path.join(home, "app.log")
    log = open(log_path, "w")
    desk.write_defaults(home, {})
    app = desk.launch(started, env, stderr=log)

    def presses():
        with open(log_path) as f:
            return [line for line in f if "open key: " in line and line.endswith("\n")]

    def openness_at_next_press():
        """The openness the next press of the open key finds, from the application's log. On a
        starved server the two taps can land too far apart to count as one press; then nothing
        happened, and the taps are sent again."""
        before = len(presses())
        for _ in range(3):
            desk.double_tap(env, "Alt_L")
            deadline = time.monotonic() + 4
            while len(presses()) == before and time.monotonic() < deadline:
                time.sleep(0.05)
            found = presses()
            if len(found) > before:
                return float(found[before].rsplit(" ", 1)[1])
        return None

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "tools-open", True), "a double tap of Alt slides the panel out")
    desk.double_tap(env, "Alt_L")
    desk.check(not desk.is_open(env, home, "tools-shut", False), "another, with a tool held, shuts it")

    other = start_other(env, started)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "tools-open-again", True), "it opens again")
    focus_other(env)
    desk.xdo(env, "mousemove", "700", "450", "key", "--delay", "150", "Escape", "Escape")
    desk.check(not desk.is_open(env, home, "tools-escapes", False), "two quick Escapes elsewhere shut the panel")

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "tools-open-third", True), "it opens once more")
    focus_other(env)
    desk.xdo(env, "key", "Escape")
    time.sleep(1.0)
    desk.xdo(env, "key", "Escape")
    # The first Escape puts the tool away and the panel rests, so its log tells, not its picture.
    openness = openness_at_next_press()
    desk.check(openness == 1, "two Escapes a second apart leave it open", "the next press found openness %s" % openness)

    popovers_first(env, home)
    other.kill()
    app.terminate()
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    log.close()
    print("the tools end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
