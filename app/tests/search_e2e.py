#!/usr/bin/python3
"""Search on the application's own display: Ctrl+K with the sheet holding the keyboard opens the
search panel with the keyboard in its field, typing finds the note just written on the open sheet
and a note on another sheet of the workspace, Tab looks in every workspace and back, Down then
Return opens the other sheet with its note picked and in view; a pasted DOI link that a third
sheet already holds offers "Go There", which opens that sheet with the card picked. Escape closes
the panel, a click on the search tab at the edge opens and closes it, its scope menu keeps it open
and another window taking the keyboard closes it."""
import base64
import json
import os
import socket
import subprocess
import sys
import time
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
import look_e2e as look  # noqa: E402

PANEL = (660, 540)
HINT = (520, 48)
ROW = 60  # a result row and the gap below it
# A note on another sheet of the workspace, a paper card on a third with a note beside it, and a
# note in a second workspace; each note's paper is a colour the screen shows nowhere else.
FAR_SHEET = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C01"
FAR_NOTE = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C02"
CARD_SHEET = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C03"
CARD = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C04"
OTHER_SHEET = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C05"
OTHER_WORKSPACE = "6B0D1F2A-3C4E-4A5B-8C6D-7E8F9A0B1C06"
BLUE, PINK, GREEN = (0.55, 0.78, 0.96), (0.96, 0.62, 0.8), (0.45, 0.85, 0.5)
DOI = "https://doi.org/10.5555/jam.1"


def main():
    return desk.in_session("vova-search-e2e-", run, needs=("xev", "xclip"))


def note(key, words, paper, top_left):
    r, g, b = paper
    return {"tool": "gelPen", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [list(map(float, top_left))],
            "text": words, "fontSize": 20.0, "key": key, "z": 1.0,
            "note": {"paper": {"r": r, "g": g, "b": b, "a": 1}, "size": [200.0, 190.0]}}


def write_sheet(folder, ident, name, day, strokes=(), images=()):
    os.makedirs(folder)
    when = "2026-01-%02dT10:00:00Z" % day
    sheet = {"canvasSize": [1440.0, 900.0], "created": when, "id": ident, "images": list(images),
             "modified": when, "name": name, "strokes": list(strokes), "groupParents": [], "pins": [],
             "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)


def write_workspaces(home, stall):
    """The sheets on disk, and the settings naming both workspaces; every address a DOI's preview
    would reach goes to `stall`, which never answers."""
    sheets = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets")
    write_sheet(os.path.join(sheets, "2026-01-02 10.00"), FAR_SHEET, "Far", 2,
                strokes=[note(FAR_NOTE, "plum tart", BLUE, (300, 700))])
    card = {"id": CARD, "card": {"kind": "paper", "size": "card", "title": "Jam and its makers", "site": "doi.org"},
            "link": DOI, "frame": [[900.0, 400.0], [240.0, 120.0]], "z": 0.0}
    write_sheet(os.path.join(sheets, "2026-01-03 10.00"), CARD_SHEET, "Reading list", 3, images=[card],
                strokes=[note(str(uuid.uuid4()).upper(), "jam", GREEN, (1170, 520))])
    other = os.path.join(home, "Other")
    write_sheet(os.path.join(other, "Sheets", "2026-01-01 10.00"), OTHER_SHEET, "Elsewhere", 1,
                strokes=[note(str(uuid.uuid4()).upper(), "plum pie", PINK, (300, 700))])
    here = desk.write_defaults(home, {})
    folders = [(here, "Zazez", os.path.join(home, "data", "Vovadavare", "Zazez")), (OTHER_WORKSPACE, "Other", other)]
    listed = [{"id": i, "name": n, "bookmark": base64.b64encode(f.encode()).decode()} for i, n, f in folders]
    return {"tool": "pencil", "workspaces": {"bytes": base64.b64encode(json.dumps(listed).encode()).decode()},
            "doiResolver": stall + "/", "linkHosts": {"dictionary": {"doi.org": stall, "api.crossref.org": stall}}}


def search_frames(env):
    return [f for f in look.panel_frames(env) if (f[2], f[3]) == PANEL]


def focused_size(env):
    out = subprocess.run(["xdotool", "getwindowfocus", "getwindowgeometry"], env=env, capture_output=True,
                         text=True, timeout=desk.TOOL_SECONDS).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split("Geometry:")[1].strip().split("x")
            return int(w), int(h)
    return None


def is_blue(c):
    return c is not None and c[2] > 215 and c[0] < 175 and 170 < c[1] < 225


def is_pink(c):
    return c is not None and c[0] > 220 and 130 < c[1] < 190 and c[2] > 170


def is_green(c):
    return c is not None and c[1] > 190 and c[0] < 150 and c[2] < 160


def butter(shot):
    """How many of a sparse grid of the screen's pixels are a new note's butter-yellow paper."""
    return sum(1 for i in range(0, shot.width, 8) for j in range(0, shot.height, 8)
               if (lambda c: c[0] > 225 and c[1] > 200 and c[2] < 170)(shot.pixel(i, j)))


def is_outline(c):
    """The picked things' dashed brown outline."""
    return c is not None and 85 < c[0] < 155 and 50 < c[1] < 110 and 20 < c[2] < 85 and c[0] - c[2] > 45


def picked_around(shot, y):
    """The x of the middle of the picked things' outline where it crosses the rows near y, when it
    stands on both sides; the pencil case at the right edge is left out."""
    xs = [x for x in range(0, 1300) for row in range(y - 8, y + 9, 2) if is_outline(shot.pixel(x, row))]
    if not xs or max(xs) - min(xs) < 60:
        return None
    return (min(xs) + max(xs)) // 2


def count(shot, frame, test):
    x, y, w, h = frame
    return sum(1 for i in range(x, x + w, 2) for j in range(y, y + h, 2) if test(shot.pixel(i, j)))


def run(started, home):
    env = desk.app_env(home)
    # A loopback address that takes connections and never answers: a preview stays on its way.
    stall = socket.socket()
    stall.bind(("127.0.0.1", 0))
    stall.listen(16)
    try:
        return search(started, home, env, "http://127.0.0.1:%d" % stall.getsockname()[1])
    finally:
        stall.close()


def search(started, home, env, stall):
    settings = write_workspaces(home, stall)
    desk.start_session(started, env)
    beneath = subprocess.Popen(["xev", "-geometry", "300x200+20+20"], env=env, stdout=subprocess.DEVNULL)
    started.append(beneath)
    desk.check(desk.until(lambda: subprocess.run(["xdotool", "search", "--name", "Event Tester"], env=env,
                                                 capture_output=True, timeout=desk.TOOL_SECONDS).stdout != b""),
               "xev is up")
    app = look.launch_with(started, env, home, settings)

    # A note with words on the open sheet, typed once the note stands there: keys sent sooner, on
    # a busy machine, went to whatever held the keyboard before the note did.
    before = butter(desk.look(env))
    desk.xdo(env, "key", "n")
    desk.check(desk.until(lambda: butter(desk.look(env)) > before + 200), "n puts a note on the sheet")
    time.sleep(0.3)
    desk.xdo(env, "type", "--delay", "40", "plum jam")
    time.sleep(0.3)
    desk.xdo(env, "key", "Escape")  # ends the typing
    time.sleep(0.3)

    desk.xdo(env, "key", "ctrl+k")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1), "Ctrl+K opens the search panel",
               str(look.panel_frames(env)))
    desk.check(desk.until(lambda: focused_size(env) == PANEL), "the search panel has the keyboard",
               str(focused_size(env)))
    x, y, _, _ = search_frames(env)[0]
    desk.xdo(env, "type", "--delay", "60", "plum")

    # The first row's badge is the note's butter-yellow swatch.
    def swatch():
        shot = desk.look(env)
        desk.keep(shot, home, "search-typed")
        r, g, b = shot.pixel(x + 43, y + 95)
        return r > 225 and g > 200 and b < 170
    desk.check(desk.until(swatch), "typing finds the note on the open sheet")
    desk.check(desk.until(lambda: is_blue(desk.look(env).pixel(x + 43, y + 95 + ROW))),
               "the note on another sheet of the workspace comes second")

    # Tab looks in every workspace: the scope's pill turns amber and the other workspace's note
    # joins the list; Tab again comes back to this workspace.
    pill = (x + 470, y + 12, 180, 32)
    amber = lambda c: c is not None and c[0] > 228 and 185 < c[1] < 225 and 95 < c[2] < 150  # noqa: E731
    third = lambda: desk.look(env).pixel(x + 43, y + 95 + 2 * ROW)  # noqa: E731
    desk.check(count(desk.look(env), pill, amber) == 0 and not is_pink(third()), "this workspace to begin with")
    desk.xdo(env, "key", "Tab")
    desk.check(desk.until(lambda: is_pink(third())), "Tab finds the note in the other workspace")
    desk.check(count(desk.look(env), pill, amber) > 40, "the pill shows all workspaces on amber")
    desk.xdo(env, "key", "Tab")
    desk.check(desk.until(lambda: not is_pink(third()) and count(desk.look(env), pill, amber) == 0),
               "Tab again looks in this workspace only")
    desk.check(desk.until(lambda: is_blue(desk.look(env).pixel(x + 43, y + 95 + ROW))),
               "the second result is back")

    # Down then Return: the other sheet opens with its note in the middle of the view, picked.
    desk.xdo(env, "key", "Down", "Return")
    desk.check(desk.until(lambda: not search_frames(env)), "Return closes the panel")

    def revealed(test):
        def seen():
            shot = desk.look(env)
            desk.keep(shot, home, "search-revealed")
            middle = picked_around(shot, 450)
            return middle is not None and test(shot, middle)
        return seen
    desk.check(desk.until(revealed(lambda shot, mid: is_blue(shot.pixel(mid, 450)))),
               "the other sheet's note is in view and picked")
    desk.check(desk.until(lambda: focused_size(env) == (1, 1)), "the sheet has the keyboard")

    # A paper whose DOI the third sheet holds, pasted here: the hint offers to go there.
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/plain", "-i"], env=env,
                         stdin=subprocess.PIPE)
    p.communicate(DOI.encode(), timeout=desk.TOOL_SECONDS)
    time.sleep(0.3)
    desk.xdo(env, "key", "ctrl+v")
    button = lambda c: c is not None and c[0] > 245 and 205 < c[1] < 230 and 80 < c[2] < 125  # noqa: E731

    def offered():
        hints = [f for f in look.panel_frames(env) if (f[2], f[3]) == HINT]
        if not hints:
            return None
        shot = desk.look(env)
        desk.keep(shot, home, "search-go-there")
        hx, hy, hw, hh = hints[0]
        spots[:] = [(i, j) for i in range(hx, hx + hw, 2) for j in range(hy, hy + hh, 2) if button(shot.pixel(i, j))]
        return len(spots) > 25
    spots = []
    desk.check(desk.until(offered), "the hint offers a button")
    bx, by = sum(i for i, _ in spots) // len(spots), sum(j for _, j in spots) // len(spots)
    shot = desk.look(env)
    desk.check(not any(is_green(shot.pixel(i, 450)) for i in range(0, 1300, 4)), "the third sheet is not in view yet")
    desk.xdo(env, "mousemove", str(bx), str(by), "click", "1")
    desk.check(desk.until(revealed(lambda shot, mid: not is_blue(shot.pixel(mid, 450)) and
                                   any(is_green(shot.pixel(i, 450)) for i in range(mid, 1300, 4)))),
               "Go There opens the third sheet with the card picked, its note beside it")
    desk.check(desk.until(lambda: not offered(), 5), "the hint is gone")
    desk.check(desk.until(lambda: focused_size(env) == (1, 1)), "the sheet has the keyboard")

    desk.xdo(env, "key", "ctrl+k")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1), "Ctrl+K opens the panel again")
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
    desk.check(desk.until(lambda: focused_size(env) == (1, 1)), "the sheet has the keyboard again",
               str(focused_size(env)))

    # The scope menu keeps the panel open; another window taking the keyboard closes it.
    desk.xdo(env, "key", "ctrl+k")
    desk.check(desk.until(lambda: len(search_frames(env)) == 1), "Ctrl+K opens it again")
    x, y, _, _ = search_frames(env)[0]
    desk.xdo(env, "mousemove", str(x + 590), str(y + 28), "click", "1")
    time.sleep(1)
    desk.check(len(search_frames(env)) == 1, "the scope menu leaves the panel open")
    desk.xdo(env, "key", "Escape")  # the menu's
    time.sleep(0.5)
    desk.check(len(search_frames(env)) == 1, "closing the menu leaves it open too")
    other = subprocess.run(["xdotool", "search", "--name", "Event Tester"], env=env, capture_output=True, text=True,
                           timeout=desk.TOOL_SECONDS).stdout.split()
    desk.check(len(other) == 1, "a window lies beneath", str(other))
    desk.xdo(env, "windowfocus", "--sync", other[0])
    desk.check(desk.until(lambda: not search_frames(env)), "another window taking the keyboard closes it")
    stored = look.stop(app, home)
    shown = [json.loads(base64.b64decode(v["bytes"])).get("currentSheet") for k, v in stored.items()
             if k.startswith("workspace:") and isinstance(v, dict) and "bytes" in v]
    desk.check(CARD_SHEET in shown, "the third sheet is the one left open", str(shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
