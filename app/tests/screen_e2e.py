#!/usr/bin/python3
"""What a new user sees on a real X screen, 1920 × 1080 with a flat root colour, once without a
compositing manager and once with xcompmgr: the welcome and its folder chooser, the panel shut (the
charm, the case and the edge tabs) with the quest card, the panel open, the search card and the
export and import panels, and the right-click menu of a line drawn on the sheet. None of them shows
a pure black square of 8 × 8 or more: none of their offscreen goldens has one, so any on screen is a
see-through pixel X could not show; the menu's words stand out from it. The windows shown while the
panel is shut have an alpha to composite. The folder chooser starts at home with a short title;
after the tour, the sheet without a compositor shows no copy of the quest card;
nothing is printed on the terminal meanwhile, and the keyring is not woken. Before all that, the
shapes X holds for a card of ours and the cursors it holds for the drawn tools, at one and at two
pixels a point, read back by the unit tests on a display without a compositor.

    screen_e2e.py <vovadavare> <app_grab_key> <app_tests>"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

SCREEN = (1920, 1080)
ROOT = (0xff, 0xff, 0xff)  # the desktop's one colour: Xvfb's white root
CHOOSER_TITLE = "Choose a Folder for Your Zazez"
# "Choose Folder…" in the welcome's folder page, in the window's points.
CHOOSE_FOLDER = (597, 128)
CARD = (330, 176)  # the quest card
APP_PID = [0]
# The goldens of the windows shot here, each free of pure black squares.
GOLDENS = ["look/school_case.png", "look/keychain.png", "archive/tab-24.png", "quests/open.png",
           "search/panel.png", "export/stamped.png", "import/looking.png", "welcome/hello.png",
           "welcome/folder.png"]


def main():
    goldens = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
    for name in GOLDENS:
        desk.check(not black_square(golden(os.path.join(goldens, name))), "the golden " + name + " has no black square")
    result = desk.in_session("vova-shapes-e2e-", shapes)
    if result:
        return result
    for composited in (False, True):
        result = desk.in_session("vova-screen-e2e-", lambda started, home: run(started, home, composited),
)
        if result:
            return result
    print("the screen end-to-end checks passed")
    return 0


def shapes(started, home):
    """The unit tests of the shapes and cursors X holds for our windows, on a display of their own;
    the cursors again on a screen of two pixels a point."""
    tests = os.path.abspath(sys.argv[3])
    env = desk.app_env(home)
    env.update(VOVA_TEST_PLATFORM="xcb", VOVA_SHAPE_SCREEN="1")
    env["DISPLAY"] = desk.start_display(started, env)
    for what, tests_filter, count, scale in (
            ("windows made or drawn out of sight show nothing; a panel given the mouse takes it whole; a "
             "window kept on top stays over the panels", "ShapesOnX.*", 4, None),
            ("each drawn cursor shows at a pixel a point, its hot spot on its tip", "CursorsOnX.*", 1, None),
            ("each drawn cursor shows at two pixels a point, its hot spot on its tip", "CursorsOnX.*", 1, "2")):
        run_env = dict(env)
        if scale:
            run_env["QT_SCALE_FACTOR"] = scale
        done = subprocess.run([tests, "--gtest_filter=" + tests_filter], env=run_env, cwd=os.path.dirname(tests),
                              timeout=600, capture_output=True, text=True)
        passed = "[  PASSED  ] %d test%s" % (count, "s" if count > 1 else "")
        desk.check(done.returncode == 0 and passed in done.stdout and "[  SKIPPED ]" not in done.stdout, what,
                   done.stdout[-4000:] + done.stderr[-4000:])
    return 0


class Picture:
    """Pixels as 32 bits each, blue first, like a look at the screen."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data


def golden(path):
    """A golden as it would stand on the flat desktop."""
    out = subprocess.run(["convert", path, "-background", "#%02x%02x%02x" % ROOT, "-flatten", "-depth", "8", "-format", "%w %h\n", "-write", "info:-", "BGRA:-"],
                         capture_output=True, timeout=30, check=True).stdout
    size, data = out.split(b"\n", 1)
    w, h = map(int, size.split())
    return Picture(w, h, data)


def black_square(shot, side=8):
    """The top left corner of a square of side × side pure black pixels, or None. Each pixel becomes
    one byte, 1 where it is black; rows become numbers ANDed together down the square's height."""
    w, h = shot.width, shot.height
    stride = len(shot.data) // h
    data = b"".join(shot.data[y * stride:y * stride + 4 * w] for y in range(h)) if stride != 4 * w else shot.data
    ones = bytes([1] + [0] * 255)
    mask = 0
    for channel in range(3):
        plane = int.from_bytes(data[channel::4].translate(ones), "big")
        mask = plane if channel == 0 else mask & plane
    flat = mask.to_bytes(w * h, "big")
    rows = [int.from_bytes(flat[y * w:(y + 1) * w], "big") for y in range(h)]
    span = 1
    while span < side:  # rows[y] covers rows y … y + span - 1
        step = min(span, side - span)
        rows = [rows[y] & rows[y + step] for y in range(len(rows) - step)]
        span += step
    run = re.compile(b"\x01{%d}" % side)
    for y, row in enumerate(rows):
        if row:
            found = run.search(row.to_bytes(w, "big"))
            if found:
                return found.start(), y
    return None


def settled(env, seconds=15):
    """Waits until for a second no window has moved and the screen left of the case (its charm
    swings on) shows the same pixels: what was asked for is drawn. A field's caret never lets it
    be still, so this gives up quietly after `seconds`; what follows waits for what it needs."""
    deadline = time.monotonic() + seconds
    last, since = None, 0
    while time.monotonic() < deadline:
        now = (desk.look(env).rows(0, SCREEN[0] - 320), sorted(desk.shown_frames(env)))
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1:
            return
        time.sleep(0.2)


def no_black(env, home, name, seconds=10):
    """Waits for a screen with no black square once it has settled; keeps the look checked."""
    settled(env)
    spot = [None]

    def clean():
        shot = desk.look(env)
        spot[0] = black_square(shot)
        desk.keep(shot, home, "screen-" + name)
        return spot[0] is None
    desk.check(desk.until(clean, seconds), name + ": nothing of ours shows black", "black at %s" % (spot[0],))


def uniform(shot, frame, besides, most=0.01, step=2):
    """Whether all but `most` of the frame's pixels outside the frames `besides` have one colour, give
    or take the paper's dithering: the sheet over the flat desktop, and no picture of anything else."""
    x, y, w, h = frame
    seen = {}
    for j in range(y, y + h, step):
        rows = [(bx, bx + bw) for bx, by, bw, bh in besides if by <= j < by + bh]
        for i in range(x, x + w, step):
            if any(left <= i < right for left, right in rows):
                continue
            c = shot.pixel(i, j)
            if c is not None:  # off the screen
                seen[c] = seen.get(c, 0) + 1
    if not seen:
        return False
    mode = max(seen, key=seen.get)
    near = sum(n for c, n in seen.items() if max(abs(a - b) for a, b in zip(c, mode)) <= 4)
    return near >= (1 - most) * sum(seen.values())


def shown_since(env, before, seconds=10):
    """The largest window on the screen shown since `before`, once it keeps its place."""
    last = [None]

    def still():
        added = on_screen(env) - before
        frame = max(added, key=lambda f: f[2] * f[3]) if added else None
        same, last[0] = frame is not None and frame == last[0], frame
        if not same:
            time.sleep(0.2)
        return same

    desk.check(desk.until(still, seconds), "a window shown since is on the screen", str(last[0]))
    return last[0]


def standing_out(shot, frame, step=1):
    """Pixels of the frame, less a margin of 3, whose lightness stands 60 or more from the colour most
    of it has: its words, legible on it."""
    x, y, w, h = frame
    seen = {}
    for j in range(y + 3, y + h - 3, step):
        for i in range(x + 3, x + w - 3, step):
            c = shot.pixel(i, j)
            if c is not None:
                seen[c] = seen.get(c, 0) + 1
    if not seen:
        return 0
    light = lambda c: (c[0] * 299 + c[1] * 587 + c[2] * 114) // 1000  # noqa: E731
    ground = light(max(seen, key=seen.get))
    return sum(n for c, n in seen.items() if abs(light(c) - ground) >= 60)


def start_screen(started, env, composited, home):
    env["DISPLAY"] = desk.start_display(started, env, "%dx%dx24" % SCREEN, ["-wr"])
    if composited:
        started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
    # What the bus starts for us it names on its own output: kept to see whether it woke the keyring.
    desk.start_bus(started, env, stderr=open(os.path.join(home, "bus.err"), "w"))


def named(env, title):
    return desk.shown_named(env, title)


def ours(env):
    """The viewable windows of the application, whatever their names, with their frames."""
    out = subprocess.run(["xdotool", "search", "--pid", str(APP_PID[0])], env=env, capture_output=True, text=True,
                         timeout=desk.TOOL_SECONDS).stdout
    return desk.shown_windows(env, {int(w) for w in out.split()})


def frames(env):
    return [f for _, f in ours(env)]


def on_screen(env):
    """The frames of ours whose middle lies on the screen: windows made out of sight come and go
    too, and on a busy machine one can be made while a card opens."""
    return {f for f in frames(env) if 0 <= f[0] + f[2] // 2 < SCREEN[0] and 0 <= f[1] + f[3] // 2 < SCREEN[1]}


def depth(env, window):
    """The bits a pixel of the window holds: 32 for a visual with alpha."""
    lib, connection, _, _, _ = desk._connect(env)
    reply = desk._reply(lib, connection, "get_geometry", window)
    try:
        return desk._Geometry.from_address(reply).depth
    finally:
        lib.free(reply)


def sheet_shown(env):
    """Whether the sheet's window covers the screen: the panel is open."""
    return any(f[2:] == SCREEN for f in frames(env))


def pointer_window(env):
    """The top window under the pointer, as X finds it: stacking and input shapes both count."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                         timeout=desk.TOOL_SECONDS).stdout
    return int(dict(line.split("=", 1) for line in out.split()).get("WINDOW", "0"))


def stacking(env):
    """Our viewable windows bottom to top, and the window under the pointer: what a failed press
    reached."""
    return "ours, bottom to top: %s; under the pointer: %d" % (ours(env), pointer_window(env))


def card_frames(env):
    return [f for f in frames(env) if f[2:] == CARD]


def run(started, home, composited):
    kind = "composited" if composited else "bare"
    env = desk.app_env(home)
    start_screen(started, env, composited, home)
    os.makedirs(os.path.join(home, "PickMe"))
    elsewhere = tempfile.mkdtemp(prefix="started-here-", dir=home)
    log_path = os.path.join(home, "app.err")
    log = open(log_path, "w")
    app = subprocess.Popen([os.path.abspath(desk.APP)], env=env, cwd=elsewhere, text=True, stderr=log)
    started.append(app)
    APP_PID[0] = app.pid

    desk.check(desk.until(lambda: named(env, "Welcome to Vovadavare"), 30), kind + ": the first launch shows the welcome")
    welcome = named(env, "Welcome to Vovadavare")[0]
    no_black(env, home, kind + "-welcome")
    desk.xdo(env, "key", "Return")  # "Show Me Around"
    time.sleep(0.5)
    desk.xdo(env, "mousemove", "--window", welcome, *map(str, CHOOSE_FOLDER), "click", "1")
    desk.check(desk.until(lambda: named(env, CHOOSER_TITLE), 15), kind + ": the folder chooser shows, short-titled")
    chooser = named(env, CHOOSER_TITLE)[0]
    shown = desk.shown_frames(env, {int(chooser)})
    desk.check(len(shown) == 1 and shown[0][0] >= 0 and shown[0][1] >= 0 and shown[0][0] + shown[0][2] <= SCREEN[0]
               and shown[0][1] + shown[0][3] <= SCREEN[1], kind + ": the chooser lies on the screen", str(shown))
    no_black(env, home, kind + "-chooser")
    desk.takes_keyboard(env, chooser, kind + ": the chooser")
    # A name alone: found only where the chooser starts, the home folder.
    desk.xdo(env, "type", "--delay", "20", "PickMe")
    desk.xdo(env, "key", "Return")
    desk.check(desk.until(lambda: os.path.isdir(os.path.join(home, "PickMe", "Sheets")), 20),
               kind + ": the chooser starts at home")

    # Forward through the pages to the quests.
    def tour_started():
        if named(env, "Welcome to Vovadavare"):
            desk.xdo(env, "key", "Return")
            return False
        return bool(card_frames(env))
    desk.check(desk.until(tour_started, 30), kind + ": the welcome's end starts the quests")
    desk.check(desk.until(lambda: len(desk.windows(env)) >= 20, 30), kind + ": the panels are made")
    no_black(env, home, kind + "-shut")
    # Whatever X shows, each see-through window has an alpha to composite: the charm, the case, the
    # edge tabs and the quest card.
    flat = [(w, f) for w, f in ours(env) if depth(env, w) != 32]
    desk.check(not flat, kind + ": every window shown while the panel is shut has an alpha", str(flat))

    desk.double_tap(env, "Alt_L")
    desk.check(desk.until(lambda: sheet_shown(env), 10), kind + ": a double tap of Alt opens the panel")
    no_black(env, home, kind + "-open")
    card = card_frames(env)
    desk.check(len(card) == 1, kind + ": the quest card stays while the panel is open", str(card))
    card = card[0]

    # Skip ends the tour, with the panel open. It is pressed once: a second press landing as the card
    # goes would reach the view controls beneath it and open the pad panel.
    skip = (card[0] + CARD[0] - 30, card[1] + 26)
    desk.xdo(env, "mousemove", *map(str, skip))
    # Pressed only once the card takes the pointer there: above the sheet, and shaped to be hit.
    card_id = [w for w, f in ours(env) if f[2:] == CARD]
    desk.check(len(card_id) == 1 and desk.until(lambda: pointer_window(env) == card_id[0], 10),
               kind + ": the quest card takes the pointer over Skip", stacking(env))
    desk.xdo(env, "click", "1")
    desk.check(desk.until(lambda: not card_frames(env), 20), kind + ": Skip ends the tour", stacking(env))
    no_black(env, home, kind + "-tour-over")
    # Where the card stood the sheet shows the desktop, unless another window of ours is there; and
    # so it does everywhere inside the sheet's dotted edge: no copy of the case or its charm either.
    others = [f for f in frames(env) if f[2:] != SCREEN]
    shot = desk.look(env)
    desk.check(uniform(shot, card, others), kind + ": no copy of the quest card stays under the sheet", str(others))
    inside = (16, 16, SCREEN[0] - 32, SCREEN[1] - 32)
    desk.check(uniform(shot, inside, others, step=4), kind + ": no copy of our windows lies under the sheet",
               str(others))

    # A line drawn across the sheet with the gel pen (P takes it up), then its right-click menu, a
    # window of its own.
    sheet = [w for w, f in ours(env) if f[2:] == SCREEN]
    desk.xdo(env, "windowfocus", "--sync", str(sheet[0]), "key", "p")
    time.sleep(0.3)
    desk.xdo(env, "mousemove", "900", "500", "sleep", "0.2", "mousedown", "1")
    for step in range(1, 11):
        time.sleep(0.05)
        desk.xdo(env, "mousemove", str(900 + 20 * step), str(500 + 10 * step))
    time.sleep(0.05)
    desk.xdo(env, "mouseup", "1")
    no_black(env, home, kind + "-line")
    before = set(frames(env))
    desk.xdo(env, "mousemove", "1000", "550", "click", "3")
    desk.check(desk.until(lambda: set(frames(env)) - before, 10), kind + ": a right click on the line opens its menu",
               stacking(env))
    no_black(env, home, kind + "-menu")
    added = shown_since(env, before)
    shot = desk.look(env)
    # Cut, Copy, Duplicate, Delete and the rest, each legible on the menu.
    desk.check(standing_out(shot, added) >= 400, kind + ": the menu's words show on the screen", str(added))
    desk.xdo(env, "key", "Escape")
    # The line stays picked, its bar along the top.
    desk.check(desk.until(lambda: added not in frames(env), 10), kind + ": Escape closes the menu", str(added))

    # The cards of the open panel, each closed by its own key again.
    for name, keys in (("search", "ctrl+k"), ("export", "ctrl+e"), ("import", "ctrl+i")):
        before = set(frames(env))
        # A window of ours already mapped may be the card, moved and drawn anew: told apart by its frame.
        were = set(ours(env))
        # The keys go to the sheet's window, as when the panel holds the keyboard.
        sheet = [w for w, f in ours(env) if f[2:] == SCREEN]
        desk.xdo(env, "windowfocus", "--sync", str(sheet[0]), "key", keys)
        desk.check(desk.until(lambda: set(frames(env)) - before, 10), kind + ": " + name + " shows")
        added = shown_since(env, before)
        no_black(env, home, kind + "-" + name)
        # Shaped to nothing it would show no black either: what it draws is on the screen.
        shot = desk.look(env)
        desk.check(not uniform(shot, added, []), kind + ": " + name + " is drawn on the screen", str(added))
        # It takes the keyboard once X has mapped it, which on a busy machine comes after it shows;
        # an Escape before that reached the sheet.
        shown = lambda: {w for w, f in ours(env) if (w, f) not in were}  # noqa: E731
        desk.check(desk.until(lambda: desk.focused(env) in shown()), kind + ": " + name + " takes the keyboard",
                   f"{shown()} shown since, the keyboard at {desk.focused(env)}")
        desk.xdo(env, "key", "Escape")
        desk.check(desk.until(lambda: on_screen(env) <= before, 10), kind + ": Escape closes " + name,
                   str(set(frames(env)) - before))

    desk.double_tap(env, "Alt_L")
    desk.check(desk.until(lambda: not sheet_shown(env), 10), kind + ": the panel shuts")
    no_black(env, home, kind + "-shut-again")

    log.flush()
    with open(log_path) as f:
        said = f.read()
    desk.check(said == "", kind + ": nothing is printed on the terminal", said[-3000:])
    with open(os.path.join(home, "bus.err")) as f:
        bus = f.read()
    desk.check("org.freedesktop.secrets" not in bus, kind + ": the keyring is not woken while no secret is kept", bus)
    app.terminate()
    desk.check(desk.exit_code(app) == 0, kind + ": SIGTERM exits 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
