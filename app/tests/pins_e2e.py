#!/usr/bin/python3
"""Pins, threads and ties on the application's own display: two pasted pictures, a box dragged
with the stencil, a pin in each picture with a thread strung between them and labelled, a stencil
line drawn from one picture to the other, one picture moved with the tweezers and the box erased.
Saved on SIGTERM, sheet.json holds the two pins, the labelled thread and the tie in their record
forms, following the moved picture; the next launch shows the sheet as it was left."""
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
import strips_e2e as strips  # noqa: E402
import tweezers_e2e as tweezers  # noqa: E402

HEIGHT = 900
MIDDLE = (720, 450)  # where pasted pictures go
LEFT = (420, 450)  # where the first picture is carried
LABEL = "why"
REGION = (200, 250, 750, 450)  # w, h, x, y of the screen part compared after reopening


def main():
    if not desk.shutil.which("xclip") or not desk.shutil.which("compare"):
        print("skipped: missing xclip or compare")
        return desk.SKIP
    return strips.in_session("vova-pins-e2e-", run)


def paste_picture(env, home, colour):
    picture = os.path.join(home, colour + ".png")
    subprocess.run(["convert", "-size", "160x120", "xc:" + colour, picture], check=True, timeout=10)
    with open(picture, "rb") as f:
        p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"], env=env,
                             stdin=subprocess.PIPE)
        p.communicate(f.read(), timeout=desk.TOOL_SECONDS)
    time.sleep(0.3)
    # A pasted picture lands unpicked; an Escape here would put the tool away.
    strips.canvas_keys(env, "ctrl+v")


def sheet(home):
    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        return json.load(f)


def shot(env, home, name):
    path = os.path.join(os.environ.get("VOVA_E2E_SHOTS", home), "e2e-" + name + ".png")
    subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=10)
    return path


def differing(a, b):
    w, h, x, y = REGION
    crop = "%dx%d+%d+%d" % (w, h, x, y)
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "8%", "-extract", crop, a, b, "null:"],
                         capture_output=True, text=True, timeout=20)
    try:
        return int(float(out.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"tool": "pencil", "stencilShape": "square"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "pins-open", True), "a double tap of Alt opens the panel")

    # Two pictures: the first carried to the left with the tweezers, the second left in the middle.
    paste_picture(env, home, "red")
    strips.canvas_keys(env, "v")
    tweezers.drag(env, [MIDDLE, (620, 450), (520, 450), LEFT])
    strips.canvas_keys(env, "Escape")
    paste_picture(env, home, "blue")

    # A box with the stencil, below the pictures.
    strips.canvas_keys(env, "r")
    tweezers.drag(env, [(300, 650), (350, 690), (400, 720)])

    # Pins: a click in each picture; the second strings a thread from the first.
    strips.canvas_keys(env, "i")
    for x, y in (LEFT, MIDDLE):
        desk.xdo(env, "mousemove", str(x), str(y), "click", "1")
        time.sleep(0.4)
    # The thread sags between them: its middle is 0.75 × min(0.12 × 300, 60) = 27 below the chord.
    desk.xdo(env, "mousemove", "570", "477", "click", "--repeat", "2", "--delay", "120", "1")
    time.sleep(0.4)
    strips.canvas_keys(env, *LABEL, "Return")

    # A stencil line from the first picture to the second becomes a tie.
    strips.canvas_keys(env, "l")
    tweezers.drag(env, [(400, 420), (500, 420), (600, 420), (700, 420)])

    # The first picture carried up by 100; then the box erased.
    strips.canvas_keys(env, "v")
    tweezers.drag(env, [(380, 490), (380, 440), (380, 390)])
    strips.canvas_keys(env, "Escape", "e")
    tweezers.drag(env, [(250, 690), (300, 690), (350, 690)])
    time.sleep(0.5)
    left = shot(env, home, "pins-left")

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    saved = sheet(home)
    images, strokes = saved.get("images", []), saved.get("strokes", [])
    pins, threads = saved.get("pins", []), saved.get("threads", [])
    desk.check(len(images) == 2, "two pictures", json.dumps(images)[:400])
    desk.check(len(pins) == 2 and {p.get("thing") for p in pins} == {i.get("id") for i in images},
               "a pin in each picture", json.dumps(pins))
    desk.check(len(threads) == 1 and {threads[0].get("from"), threads[0].get("to")} == {p.get("id") for p in pins},
               "a thread between the two pins", json.dumps(threads))
    desk.check(threads[0].get("label") == LABEL, "the thread carries its label", json.dumps(threads))
    ties = [s for s in strokes if s.get("tie")]
    desk.check(len(ties) == 1 and {ties[0]["tie"].get("from"), ties[0]["tie"].get("to")} ==
               {i.get("id") for i in images}, "the stencil line is a tie between the pictures", json.dumps(strokes))
    desk.check(len(strokes) == 1, "the box is erased, the tie stays", json.dumps(strokes)[:600])
    # Frames are [[x, y], [w, h]] in y-up sheet points: the carried picture is the left one.
    (x, y), (w, h) = min((i["frame"] for i in images), key=lambda f: f[0][0])
    desk.check(abs(y - (HEIGHT - LEFT[1] - 60 + 100)) <= 2, "the picture was carried up by 100", str((x, y)))
    ends = [ties[0]["points"][0], ties[0]["points"][-1]] if ties[0].get("points") else []
    desk.check(any(x - 20 <= px <= x + w + 20 and y - 20 <= py <= y + h + 20 for px, py in ends),
               "the tie followed it", json.dumps(ends) + " " + str((x, y, w, h)))

    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "pins-reopened", True), "the panel opens again")
    # On a busy machine the sheet is drawn a moment after the panel shows: look again until then.
    deadline = desk.deadline()
    while True:
        changed = differing(left, shot(env, home, "pins-again"))
        if 0 <= changed < 300 or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    desk.check(0 <= changed < 300, "the next launch shows the pins, thread, label and tie as they were",
               str(changed) + " pixels differ")
    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0 again")
    print("the pins end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
