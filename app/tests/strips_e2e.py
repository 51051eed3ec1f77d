#!/usr/bin/python3
"""The stencil and sticker strips on the application's own display, run as an installed copy with
its shipped sticker pack: the open key works as soon as the windows are up; the stencil strip
stands 848 × 80 centred 60 points below the top, above all and on every desktop, a click on its
third shape stores "circle" and leaves the keyboard where it was, and a pen hides it. In the
sticker strip a tab click stores "stickerGroup", a sticker click stores its id under "sticker",
the wheel scrolls the row, and key 3 picks the third sticker and scrolls back to it."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACK = os.path.join(SOURCE, "share", "stickers", "Doodles.zip")
# Fourteen stickers of one colour each: more than the row shows, so it scrolls.
COLOURS = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#46f0f0", "#f032e6", "#bcf60c",
           "#008080", "#9a6324", "#800000", "#808000", "#000075", "#808080"]


def main():
    if not shutil.which("xwininfo"):
        print("skipped: missing xwininfo")
        return desk.SKIP
    return in_session("vova-strips-e2e-", run)


def in_session(prefix, body):
    """The desktop checks' session, whose processes are asked to stop before they are killed, so
    the display removes its socket and lock."""
    def gently(started, home):
        try:
            return body(started, home)
        finally:
            for p in reversed(started):
                if p.poll() is None:
                    p.terminate()
                    try:
                        p.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        pass
    return desk.in_session(prefix, gently)


def installed_copy(home):
    """The application as installed: bin/vovadavare beside share/vovadavare/stickers."""
    prefix = os.path.join(home, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    packs = os.path.join(prefix, "share", "vovadavare", "stickers")
    os.makedirs(packs)
    shutil.copy(PACK, packs)
    app = os.path.join(prefix, "bin", "vovadavare")
    shutil.copy(desk.APP, app)
    return app


def hand_group(home):
    """A group put in Stickers/ by hand; answers its sticker ids in the strip's order."""
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Stickers", "Many")
    os.makedirs(folder)
    ids = []
    for i, colour in enumerate(COLOURS):
        path = os.path.join(folder, "%02d.png" % (i + 1))
        subprocess.run(["convert", "-size", "40x40", "xc:" + colour, path], check=True, timeout=10)
        with open(path, "rb") as f:
            ids.append(hashlib.sha256(f.read()).hexdigest()[:32])
    return ids


def frame_of(env, width, height):
    """The viewable application window of that size, as (x, y, w, h, id), or none."""
    for wid, frame in desk.shown_windows(env, {int(w) for w in desk.windows(env)}):
        if frame[2:] == (width, height):
            return frame + (str(wid),)
    return None


def stored(home, key, value, seconds=5):
    """Waits for the defaults file to hold `value` under `key`; answers what it holds."""
    path = os.path.join(home, "config", "Vovadavare", "defaults.json")
    deadline = desk.deadline(seconds)
    while True:
        try:
            with open(path) as f:
                found = json.load(f).get(key)
        except (OSError, ValueError):
            found = None
        if found == value or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def focus(env):
    return subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True, text=True,
                          timeout=desk.TOOL_SECONDS).stdout.strip()


def canvas_keys(env, *keys):
    """Types keys into the canvas's window, as when the panel holds the keyboard."""
    desk.xdo(env, "mousemove", "700", "450")
    time.sleep(0.3)
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                           timeout=desk.TOOL_SECONDS).stdout
    desk.xdo(env, "windowfocus", "--sync", dict(line.split("=", 1) for line in where.split())["WINDOW"])
    for key in keys:
        desk.xdo(env, "key", key)
        time.sleep(0.15)
    time.sleep(0.15)


def colour_at(env, home, name, x, y):
    shot = desk.look(env)
    desk.keep(shot, home, "e2e-" + name)
    pixel = shot.pixel(x, y)
    return "#%02x%02x%02x" % pixel if pixel else None


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.APP = installed_copy(home)
    ids = hand_group(home)

    desk.write_defaults(home, {"tool": "stencil"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "strips-open", True), "an installed copy opens at once on a double tap of Alt")
    doodles = os.path.join(home, "data", "Vovadavare", "Zazez", "Stickers", "Doodles")
    desk.check(os.path.isdir(doodles) and len(os.listdir(doodles)) == 4, "the shipped pack is installed",
               str(os.listdir(os.path.dirname(doodles))))

    strip = frame_of(env, 848, 80)
    desk.check(strip is not None and strip[:2] == ((1440 - 848) // 2, 60),
               "the stencil strip is 848 × 80, centred 60 points below the top", str(strip))
    props = desk.xprop(env, strip[4], "_NET_WM_DESKTOP", "_NET_WM_STATE")
    desk.check("_NET_WM_STATE_ABOVE" in props and "4294967295" in props, "it is above all, on every desktop", props)

    # With a tool in hand the panel keeps the keyboard; the strip itself never takes it.
    before = focus(env)
    # The third shape's button: 40 × 40 at (119.5, 13) in the strip.
    desk.xdo(env, "mousemove", str(strip[0] + 139), str(strip[1] + 33), "click", "1")
    desk.check(stored(home, "stencilShape", "circle") == "circle", "a click on the third shape stores circle")
    after = focus(env)
    desk.check(after == before and after != str(int(strip[4])), "the click leaves the keyboard where it was",
               desk.xprop(env, after, "WM_NAME", "WM_CLASS") + " took it from " + desk.xprop(env, before, "WM_NAME"))

    canvas_keys(env, "p")
    desk.check(desk.until(lambda: frame_of(env, 848, 80) is None), "taking a pen hides the stencil strip")

    canvas_keys(env, "k")
    desk.until(lambda: (frame_of(env, 600, 104) or (0, 0))[:2] == ((1440 - 600) // 2, 60))
    strip = frame_of(env, 600, 104)
    desk.check(strip is not None and strip[:2] == ((1440 - 600) // 2, 60), "the sticker tool shows its strip",
               str(strip))
    x, y = strip[0], strip[1]
    # The first tab starts 12 in, on the band 11 to 31; the stickers are 58 wide, 62 apart, 35 down.
    desk.xdo(env, "mousemove", str(x + 20), str(y + 21), "click", "1")
    desk.check(stored(home, "stickerGroup", "Many") == "Many", "a tab click stores stickerGroup")
    desk.xdo(env, "mousemove", str(x + 103), str(y + 64), "click", "1")
    desk.check(stored(home, "sticker", ids[1]) == ids[1], "a sticker click stores its id under sticker")

    third = (x + 165, y + 64)
    desk.check(desk.until(lambda: colour_at(env, home, "strip-row", *third) == COLOURS[2]),
               "the third sticker shows in its place")
    desk.xdo(env, "mousemove", str(third[0]), str(third[1]))
    for _ in range(6):
        desk.xdo(env, "click", "5")
        time.sleep(0.05)
    # Fourteen stickers scroll at most 14 × 62 − 580 = 288 points: the eighth then stands there, and
    # only then.
    desk.check(desk.until(lambda: colour_at(env, home, "strip-wheeled", *third) == COLOURS[7]),
               "the wheel scrolls the row to its end")

    canvas_keys(env, "3")
    desk.check(stored(home, "sticker", ids[2]) == ids[2], "key 3 picks the third sticker")
    desk.check(desk.until(lambda: colour_at(env, home, "strip-key", *third) == COLOURS[2]),
               "and scrolls the row back to it")

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    print("the strips end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
