#!/usr/bin/python3
"""What a new user does first, on the application's own display and a fresh home: only the welcome
shows, the folder is chosen on its folder page, and closing it starts the panel; the gel pen taken from the case draws a gel pen stroke and a second
click puts it back; N and typed words make a sticky note holding them; one Escape puts the tool
away and leaves the panel open; a picture handed over by the bus's Open is added; sheet.md lies
beside sheet.json and lists the note's words; and the panel menu, opened with a right click,
changes the theme, which is drawn and stored. Then a tour stopped at the draw quest resumes, and a
stroke stamps its place on the quest card; and a newcomer's whole tour goes as its card says."""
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

NAME = "com.veziviv.vovadavare"
PATH = "/com/veziviv/vovadavare"
# The open case on the right edge of 1440 × 900: its frame is (1340, 321, 100, 258), the tools
# lie across it turned a quarter, the first gel pen 56 points down from its top.
GEL_PEN = (1412, 377)
LINE = [(300, 300), (340, 320), (380, 340), (420, 360)]
# "Choose Folder…" in the welcome's folder page, and "Use This One" on its Pixel Quest card, in the
# window's points.
CHOOSE_FOLDER = (597, 128)
PIXEL_QUEST = (436, 288)


def main():
    return desk.in_session("vova-first-steps-e2e-", run)


def sheet_json(home):
    found = glob.glob(os.path.join(home, "zazez", "**", "sheet.json"), recursive=True)
    if len(found) != 1:
        return None, {}
    try:
        with open(found[0]) as f:
            return found[0], json.load(f)
    except (OSError, ValueError):
        return found[0], {}


def saved(home, test, seconds=20):
    """Waits for the autosave to write a sheet that passes `test`."""
    deadline = desk.deadline(seconds)
    while time.monotonic() < deadline:
        path, sheet = sheet_json(home)
        if path and test(sheet):
            return path, sheet
        time.sleep(0.2)
    return sheet_json(home)


def draw(env, path):
    x, y = path[0]
    desk.xdo(env, "mousemove", str(x), str(y), "mousedown", "1")
    for x, y in path[1:]:
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.05)
    desk.xdo(env, "mouseup", "1")


# Where the pull on the stack starts, once the panel has come to rest.
STACK_PULL = (1432, 620)


class at_rest:
    """A test for desk.until: whether the pull can start at `spot`, the pointer resting there. The
    application's windows have stood still for a second, and so has what they draw around the spot
    but the stack itself, which bobs: the keychain's charm swings on after its window stops, one step
    a tick, so in slow motion on a busy machine, and where it hangs over the stack it takes the press
    (which then drags the chain). And the server finds the pointer in the stack's window."""

    def __init__(self, env, spot):
        self.env, self.spot, self.seen, self.since, self.frames, self.under = env, spot, None, 0, None, None

    def __call__(self):
        shown = sorted(desk.shown_windows(self.env, {int(w) for w in desk.windows(self.env)}))
        self.frames = [f for _, f in shown]
        x, y = self.spot
        # The stack's is the small window under the spot; the keychain's, over it, is 260 wide.
        stacks = [(w, f) for w, f in shown if f[0] <= x < f[0] + f[2] and f[1] <= y < f[1] + f[3] and f[2] < 200]
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                               text=True, timeout=desk.TOOL_SECONDS).stdout
        self.under = next((int(line[7:]) for line in where.split() if line.startswith("WINDOW=")), None)
        shot = desk.look(self.env)
        sx, sy, sw, sh = stacks[0][1] if len(stacks) == 1 else (0, 0, 0, 0)
        x0, x1, y0, y1 = max(0, x - 170), min(shot.width, x + 170), max(0, y - 190), min(shot.height, y + 110)
        rows = []
        for row in range(y0, y1):
            at = row * shot.stride
            if sy <= row < sy + sh:
                rows.append(shot.data[at + 4 * x0:at + 4 * max(x0, sx)] + shot.data[at + 4 * min(x1, sx + sw):at + 4 * x1])
            else:
                rows.append(shot.data[at + 4 * x0:at + 4 * x1])
        seen = (tuple(self.frames), b"".join(rows))
        if seen != self.seen:
            self.seen, self.since = seen, time.monotonic()
            return False
        return len(stacks) == 1 and self.under == stacks[0][0] and time.monotonic() - self.since >= 1

    def __str__(self):
        return "still for %.1f s; the pointer in window %s; ours: %s" % (
            time.monotonic() - self.since, self.under, self.frames)


def panels(env):
    """The panel windows: the application's tool windows (Qt's helpers carry its name too)."""
    return [w for w in desk.windows(env) if "_NET_WM_WINDOW_TYPE_UTILITY" in desk.xprop(env, w, "_NET_WM_WINDOW_TYPE")]


def defaults(home):
    try:
        with open(os.path.join(home, "config", "Vovadavare", "defaults.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    folder = os.path.join(home, "zazez")
    os.makedirs(folder)

    # No defaults: only the welcome shows, and its folder page chooses the folder.
    app = subprocess.Popen([desk.APP], env=env, text=True)
    started.append(app)
    desk.check(desk.until(lambda: len(desk.welcome_windows(env)) > 0, 30), "the first launch shows the welcome")
    time.sleep(1)
    welcome = desk.welcome_windows(env)[0]
    frames = desk.shown_frames(env, {int(welcome)})
    desk.check(len(frames) == 1 and frames[0][2:] == (720, 520), "the welcome is 720 × 520", str(frames))
    desk.check(not panels(env), "no panel while the welcome shows", str(panels(env)))
    desk.xdo(env, "key", "Return")  # "Show Me Around"
    time.sleep(0.5)
    desk.xdo(env, "key", "Return")  # "Next" waits for a folder
    time.sleep(0.5)
    desk.xdo(env, "mousemove", "--window", welcome, *map(str, CHOOSE_FOLDER), "click", "1")
    desk.check(desk.until(lambda: desk.shown_named(env, "Choose a Folder for Your Zazez"), 30), "the chooser shows")
    desk.takes_keyboard(env, desk.shown_named(env, "Choose a Folder for Your Zazez")[0], "the chooser")
    time.sleep(1)  # it lists its folder before it takes typed names
    desk.xdo(env, "type", "--delay", "20", folder)
    desk.xdo(env, "key", "Return")  # "Use This Folder"
    desk.check(desk.until(lambda: os.path.isdir(os.path.join(folder, "Sheets")), 20), "the chosen folder is taken")
    desk.check(not panels(env), "still no panel until the welcome ends")
    desk.xdo(env, "key", "Escape")  # closing ends the welcome on any page
    desk.check(desk.until(lambda: len(desk.windows(env)) >= 20, 60), "the panels are made once the welcome ends")
    seen = defaults(home)
    desk.check(seen.get("welcomeSeen") is True and "welcomePage" not in seen, "the welcome is stored as seen",
               str(seen.get("welcomeSeen")))
    time.sleep(1)

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "first-open", True), "a double tap of Alt opens the panel")

    # The gel pen from the case draws.
    desk.xdo(env, "mousemove", *map(str, GEL_PEN), "click", "1")
    time.sleep(0.5)
    draw(env, LINE)
    _, sheet = saved(home, lambda s: len(s.get("strokes", [])) == 1)
    strokes = sheet.get("strokes", [])
    desk.check(len(strokes) == 1 and strokes[0].get("tool") == "gelPen", "the stroke is the gel pen's", str(strokes))

    # Clicked again, the pen goes back: a drag on the sheet draws nothing.
    desk.xdo(env, "mousemove", *map(str, GEL_PEN), "click", "1")
    time.sleep(0.5)
    draw(env, [(x, y + 150) for x, y in LINE])
    time.sleep(3)
    _, sheet = sheet_json(home)
    desk.check(len(sheet.get("strokes", [])) == 1, "with no tool in hand nothing is drawn", str(sheet.get("strokes")))

    # A tool again, then N and words: a sticky note holding them.
    desk.double_tap(env, "Alt_L")
    time.sleep(0.5)
    desk.xdo(env, "key", "n")
    time.sleep(0.5)
    desk.xdo(env, "type", "--delay", "40", "milk and eggs")
    time.sleep(0.3)
    desk.xdo(env, "key", "Escape")  # ends the typing
    _, sheet = saved(home, lambda s: any(t.get("text") == "milk and eggs" for t in s.get("strokes", [])))
    notes = [t for t in sheet.get("strokes", []) if t.get("note") is not None]
    desk.check(any(t.get("text") == "milk and eggs" for t in notes), "the note holds the typed words",
               str(sheet.get("strokes")))

    # One Escape puts the tool away and the panel stays open.
    desk.xdo(env, "key", "Escape")
    time.sleep(1)
    desk.check(desk.is_open(env, home, "one-escape", True), "one Escape leaves the panel open")

    # A picture handed over on the bus is added.
    picture = os.path.join(home, "handed.png")
    subprocess.run(["convert", "-size", "40x30", "xc:red", picture], check=True, timeout=30)
    r = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH, "--method",
                        "org.freedesktop.Application.Open", "['file://%s']" % picture, "{}"], env=env,
                       capture_output=True, text=True, timeout=30)
    desk.check(r.returncode == 0, "the bus takes Open", r.stderr)
    path, sheet = saved(home, lambda s: len(s.get("images", [])) == 1)
    desk.check(len(sheet.get("images", [])) == 1, "the handed picture is on the sheet", str(sheet.get("images")))

    # sheet.md lies beside sheet.json and lists the note's words.
    markdown = ""
    if path:
        md = os.path.join(os.path.dirname(path), "sheet.md")
        desk.until(lambda: os.path.exists(md), 10)
        if os.path.exists(md):
            with open(md) as f:
                markdown = f.read()
    desk.check("milk and eggs" in markdown, "sheet.md lists the note's words", markdown)

    # The panel menu as a user opens it: Look, then Pixel Quest.
    before = desk.look(env)
    desk.open_menu(env, 1430, 450)
    # Close, Tools, Attach, Add from Zotero, Add from Obsidian, New Sticky Note, Sheet, Workspace, Look.
    desk.xdo(env, "key", "--delay", "120", *(["Down"] * 9), "Right", "Down", "Return")
    desk.check(desk.until(lambda: defaults(home).get("theme") == "pixel", 10), "the theme is stored",
               str(defaults(home).get("theme")))
    # The case's left edge lies near x = 1410 or left of it, as the slide left it: spots across its width.
    spots = [(x, y) for x in (1400, 1420, 1435) for y in range(340, 560, 20)]
    # A loaded machine may take more than a second to repaint the panel.
    redrawn = lambda: (lambda after: any(before.pixel(*p) != after.pixel(*p) for p in spots))(desk.look(env))  # noqa: E731
    desk.check(desk.until(redrawn, 10), "the new theme is drawn")
    desk.keep(desk.look(env), home, "e2e-first-steps-pixel")

    # Activate on the bus, as a second launch does: the settings window, 820 × 580.
    before = set(desk.windows(env))
    subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH, "--method",
                    "org.freedesktop.Application.Activate", "{}"], env=env, capture_output=True, timeout=30)
    def settings_shown():
        new = {int(w) for w in set(desk.windows(env)) - before}
        return any(f[2:] == (820, 580) for f in desk.shown_frames(env, new))
    desk.check(desk.until(settings_shown, 10), "Activate opens the settings window")

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    quest_tour_at_draw(started, home, env)
    print("the first steps end-to-end check passed")
    return 0


def reddish(shot, left, top, side):
    """The pixels of a square of the screen that are the postmark's red rather than ink or paper."""
    return sum(1 for y in range(top, top + side) for x in range(left, left + side)
               if (lambda r, g, b: r > 150 and g < 150 and b < 120 and r - g > 60)(*shot.pixel(x, y)))


def quest_tour_at_draw(started, home, env):
    """A tour stopped at the draw quest resumes at the next start; a stroke drawn with the pointer
    stamps the draw slot, the tour moves on to the note and the event names the quest."""
    stored = defaults(home)
    stored.update(questStep=1, analyticsOn=True)
    with open(os.path.join(home, "config", "Vovadavare", "defaults.json"), "w") as f:
        json.dump(stored, f)
    app = desk.launch(started, env)
    card = lambda: [f for f in desk.app_frames(env) if f[2:] == (330, 176)]  # noqa: E731
    desk.check(desk.until(lambda: card(), 10), "the tour resumes with its card", str(desk.app_frames(env)))
    x, y = card()[0][:2]
    # The draw quest's stamp place is the second of six 30-point places, 8 apart, 16 in.
    slot = (x + 16 + 38 + 3, y + 16 + 3, 24)
    desk.check(reddish(desk.look(env), *slot) == 0, "the draw place has no postmark yet")
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "quest-open", True), "the panel opens for the draw quest")

    def above_card():
        """The application's windows stacked above the card that cover some of it."""
        frames = desk.app_frames(env)  # bottom to top
        at = max(i for i, f in enumerate(frames) if f[2:] == (330, 176))
        cx, cy, cw, ch = frames[at]
        return [f for f in frames[at + 1:] if f[0] < cx + cw and cx < f[0] + f[2] and f[1] < cy + ch and cy < f[1] + f[3]]

    desk.check(desk.until(lambda: not above_card(), 5), "the card stands above the open panel's windows",
               str(above_card()))
    desk.xdo(env, "mousemove", *map(str, GEL_PEN), "click", "1")
    time.sleep(0.5)
    draw(env, [(x, y + 300) for x, y in LINE])
    drawn = time.monotonic()
    desk.check(desk.until(lambda: reddish(desk.look(env), *slot) > 30, 5), "the stroke stamps the draw place")
    took = time.monotonic() - drawn
    desk.keep(desk.look(env), home, "e2e-quest-draw-stamped")
    print(f"the postmark showed {took:.2f} s after the stroke")
    # The tour looks four times a second; a loaded machine running a sanitised build gets some slack.
    desk.check(took < 1.0, "the postmark lands within a look or two", f"{took:.2f} s")
    desk.check(desk.until(lambda: defaults(home).get("questStep") == 2, 10), "the tour moves on to the note",
               str(defaults(home).get("questStep")))
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0 with the tour on")
    with open(os.path.join(home, "data", "Vovadavare", "Analytics", "queue.json")) as f:
        events = [json.loads(text) for text in json.load(f)]
    done = [e.get("properties", {}).get("quest") for e in events if e.get("event") == "quest_done"]
    desk.check(done == ["draw"], "one quest_done names the draw quest", str(done))
    newcomers_tour(started, home, env)


def newcomers_tour(started, home, env):
    """A newcomer on a fresh home picks Pixel Quest in the welcome and starts the quests, then does
    what the card says: the open key, P and a scribble (a gel pen's line), N and words, I and a
    string from the note to the paper beside it (the card stays in front meanwhile), one Escape,
    and the top sheet pulled off the stack. The card never covers the view controls."""
    fresh = os.path.join(home, "newcomer")
    os.makedirs(os.path.join(fresh, "zazez"))
    env = dict(desk.app_env(fresh), DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
    app = subprocess.Popen([desk.APP], env=env, text=True)
    started.append(app)
    desk.check(desk.until(lambda: len(desk.welcome_windows(env)) > 0, 30), "the welcome shows on a fresh home")
    time.sleep(1)
    welcome = desk.welcome_windows(env)[0]
    desk.xdo(env, "key", "Return")  # "Show Me Around"
    time.sleep(0.5)
    desk.xdo(env, "mousemove", "--window", welcome, *map(str, CHOOSE_FOLDER), "click", "1")
    desk.check(desk.until(lambda: desk.shown_named(env, "Choose a Folder for Your Zazez"), 30), "the chooser shows")
    desk.takes_keyboard(env, desk.shown_named(env, "Choose a Folder for Your Zazez")[0], "the chooser")
    time.sleep(1)
    desk.xdo(env, "type", "--delay", "20", os.path.join(fresh, "zazez"))
    desk.xdo(env, "key", "Return")
    desk.check(desk.until(lambda: os.path.isdir(os.path.join(fresh, "zazez", "Sheets")), 20), "the folder is taken")
    desk.xdo(env, "key", "Return")  # "Next", to the looks
    time.sleep(0.5)
    desk.xdo(env, "mousemove", "--window", welcome, *map(str, PIXEL_QUEST), "click", "1")
    desk.check(desk.until(lambda: defaults(fresh).get("theme") == "pixel", 10), "Pixel Quest is chosen")
    desk.xdo(env, "key", "Return")  # "Start the Quests"
    card = lambda: [f for f in desk.app_frames(env) if f[2:] == (330, 176)]  # noqa: E731
    desk.check(desk.until(lambda: card(), 60), "the quest card shows", str(desk.app_frames(env)))
    step = lambda want: desk.until(lambda: defaults(fresh).get("questStep") == want, 10)  # noqa: E731

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, fresh, "newcomer-open", True), "the open key opens the panel")
    desk.check(step(1), "the open quest is done", str(defaults(fresh).get("questStep")))
    # The view controls: the application's window 48 high along the bottom of the screen. Another
    # of its windows may stand on the same frame a moment (the hint line shows there too).
    bar = sorted(set(f for f in desk.app_frames(env) if f[3] == 48 and f[1] > 800))
    x, y, w, h = card()[0]
    desk.check(len(bar) == 1 and (x >= bar[0][0] + bar[0][2] or bar[0][0] >= x + w or y + h <= bar[0][1]),
               "the card leaves the view controls in sight", "%s %s" % (card(), bar))

    desk.xdo(env, "key", "p")
    time.sleep(0.3)
    draw(env, LINE)
    _, sheet = saved(fresh, lambda s: len(s.get("strokes", [])) == 1)
    strokes = sheet.get("strokes", [])
    desk.check(len(strokes) == 1 and strokes[0].get("tool") == "gelPen", "P takes up the gel pen", str(strokes))
    desk.check(step(2), "the draw quest is done", str(defaults(fresh).get("questStep")))

    desk.xdo(env, "key", "n")
    time.sleep(0.5)
    desk.xdo(env, "type", "--delay", "40", "milk")
    time.sleep(0.3)
    desk.xdo(env, "key", "Escape")
    desk.check(step(3), "the note quest is done", str(defaults(fresh).get("questStep")))

    desk.xdo(env, "key", "i")
    time.sleep(0.3)
    # The note stands in the middle of the sheet and the sample paper to its right.
    draw(env, [(720, 460), (800, 460), (880, 460), (960, 460), (1000, 460)])
    covered = []
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        frames = desk.app_frames(env)  # bottom to top
        at = max((i for i, f in enumerate(frames) if f[2:] == (330, 176)), default=None)
        if at is not None:
            cx, cy, cw, ch = frames[at]
            covered += [f for f in frames[at + 1:]
                        if f[0] < cx + cw and cx < f[0] + f[2] and f[1] < cy + ch and cy < f[1] + f[3]]
        time.sleep(0.05)
    desk.check(not covered, "the card stays in front as the thread quest lands", str(covered[:3]))
    desk.check(step(4), "the thread quest is done", str(defaults(fresh).get("questStep")))

    desk.xdo(env, "key", "Escape")
    desk.check(step(5), "one Escape puts the tools away", str(defaults(fresh).get("questStep")))
    # The panel slides to its rest, the stack with it, and the chain swings on: the hand goes to the
    # stack and presses once all is still and the stack takes the pointer.
    desk.xdo(env, "mousemove", str(STACK_PULL[0]), str(STACK_PULL[1]))
    rest = at_rest(env, STACK_PULL)
    desk.check(desk.until(rest), "the stack comes to rest where the pull starts", str(rest))
    desk.xdo(env, "mousedown", "1")
    for x in range(1425, 1320, -10):
        desk.xdo(env, "mousemove", str(x), "622", "sleep", "0.08")
    desk.xdo(env, "mouseup", "1")
    desk.check(desk.until(lambda: "questStep" not in defaults(fresh), 10), "a sheet pulled off keeps it",
               str(defaults(fresh).get("questStep")))
    time.sleep(1)
    desk.keep(desk.look(env), home, "e2e-newcomer-tour-through")
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0 after the tour")


if __name__ == "__main__":
    sys.exit(main())
