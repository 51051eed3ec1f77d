#!/usr/bin/python3
"""The note preview on the application's own display: an Obsidian card of a listed vault, picked
and opened with Return, shows its note, and Ctrl+Return, a key the page leaves, hands the note's
obsidian:// link to the desktop's handler for it, here a script that writes down what it was
given, and puts the preview away. The web engine's debugging list tells which page the preview
shows (links, back, Add to Sheet and Stick Words are checked on the offscreen web view). On this
display, which has no icon theme but hicolor, the application's own symbols show: the card's stamp,
its row in the layers panel and the preview's bar are drawn as their goldens."""
import base64
import json
import os
import stat
import sys
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
from viewers_e2e import open_card, pages, web_engine_env  # noqa: E402

HEIGHT = 900
SHEET = "6A1C2E30-5B4D-4E6F-9A7B-8C9D0E1F2A3B"
CARD = (300, 300, 240, 124)  # y-down points: left of the middle
STAMP = (476, 294, 70, 58)  # the card's stamp, over its top right corner
ROW = (20, 55, 220, 24)  # the top row, in the layers panel's own points
# Pixels unlike the golden, as a share: a symbol missing from any of them is more.
TOLERANCE = 0.004


def main():
    return desk.in_session("vova-note-preview-e2e-", run)


def shown(port):
    """The addresses of the preview's pages."""
    return [p for p in pages(port) if p.startswith("vova-note:")]


def drawn_as_golden(env, name, where, what):
    """Checks that the part of the screen `where` finds (x, y, w, h, or none yet) comes to match the
    golden `name`."""
    def share():
        shot = desk.look(env)
        found = where(shot)
        return desk.golden_strays(desk.crop(shot, *found), name) if found else 1

    desk.until(lambda: share() < TOLERANCE, 20)
    last = share()
    desk.check(last < TOLERANCE, f"{what} is drawn as its golden", f"{last:.4f} differ")


def preview_bar(shot):
    """The preview's bar: the box's top 44 pixels, its ink outline included, found from the middle of
    the screen, right of the card."""
    def dark(x, y):
        c = shot.pixel(x, y)
        return c is not None and c[0] < 100

    left = next((x for x in range(CARD[0] + CARD[2] + 20, shot.width) if dark(x, 450)), None)
    if left is None:
        return None
    top = next((y for y in range(450, 60, -1) if dark(left + 5, y)), None)
    if top is None:
        return None
    # Under the bar, where the page shows nothing that far right and the panel at the edge is lower.
    right = next((x for x in range(left + 200, shot.width) if dark(x, top + 50)), None)
    if right is None:
        return None
    return left, top, right - left + 1, 44


def write_vault(home):
    vault = os.path.join(home, "vault")
    os.makedirs(os.path.join(vault, ".obsidian"))
    for name, text in {"A.md": "See [[Beta]] first.\n"}.items():
        with open(os.path.join(vault, name), "w") as f:
            f.write(text)
    record = [{"id": str(uuid.uuid5(uuid.NAMESPACE_URL, vault)).upper(), "name": "V",
               "bookmark": base64.b64encode(vault.encode()).decode()}]
    return {"bytes": base64.b64encode(json.dumps(record).encode()).decode()}


def write_handler(home):
    """A desktop entry for obsidian:// links whose program writes its argument to a file."""
    script = os.path.join(home, "record-link")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{home}/opened'\n")
    os.chmod(script, stat.S_IRWXU)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "record-link.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Record\nExec=" + script +
                " %u\nMimeType=x-scheme-handler/obsidian;\nNoDisplay=true\n")
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/obsidian=record-link.desktop\n")


def write_sheet(home):
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00")
    os.makedirs(folder)
    x, top, w, h = CARD
    card = {"id": str(uuid.uuid5(uuid.NAMESPACE_OID, "note")).upper(),
            "card": {"kind": "obsidian", "size": "card", "title": "A", "site": "V", "summary": "See Beta first."},
            "link": "obsidian://open?vault=V&file=A",
            "frame": [[float(x), float(HEIGHT - top - h)], [float(w), float(h)]]}
    sheet = {"canvasSize": [1440.0, HEIGHT], "created": "2026-01-02T10:00:00Z", "id": SHEET, "images": [card],
             "modified": "2026-01-02T10:00:00Z", "name": "Notes", "strokes": [], "groupParents": [], "pins": [],
             "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)


def run(started, home):
    env = desk.app_env(home)
    port = web_engine_env(env)
    desk.start_session(started, env)
    ident = desk.write_defaults(home, {})
    settings = base64.b64encode(json.dumps({"currentSheet": SHEET}).encode()).decode()
    desk.write_defaults(home, {"tool": "lasso", "workspace:" + ident: {"bytes": settings},
                               "obsidianVaults": write_vault(home)})
    write_handler(home)
    write_sheet(home)

    said = os.path.join(home, "app.err")
    app = desk.launch(started, env, stderr=open(said, "w"))
    # The pointer rests on bare sheet, so the card shows no hover.
    desk.xdo(env, "mousemove", "1200", "800")
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "note-preview-open", True), "a double tap of Alt opens the panel")
    drawn_as_golden(env, "card_stamp", lambda shot: STAMP, "the card's stamp with its diamond")
    # Picked, the card's row in the layers panel, shown by the view controls' button, is highlighted.
    x, top, w, h = CARD
    desk.xdo(env, "mousemove", str(x + w // 2), str(top + h // 2), "click", "1")
    controls = [f for f in desk.shown_frames(env) if f[3] == 48 and f[0] == 18]
    desk.check(len(controls) == 1, "the view controls show", str(desk.shown_frames(env)))
    cx, cy, cw, _ = controls[0]
    desk.xdo(env, "mousemove", str(cx + cw - 104), str(cy + 24), "click", "1", "mousemove", "1200", "800")

    def row(shot):
        panel = [f for f in desk.shown_frames(env) if f[2:] == (260, 380)]
        return (panel[0][0] + ROW[0], panel[0][1] + ROW[1], ROW[2], ROW[3]) if panel else None

    drawn_as_golden(env, "layer_row", row, "the card's row in the layers panel")
    open_card(env, CARD)
    desk.check(desk.until(lambda: len(shown(port)) == 1, 30), "the card opens its note in the preview")
    drawn_as_golden(env, "note_preview_bar", preview_bar, "the preview's bar with its buttons' symbols")
    desk.xdo(env, "key", "ctrl+Return")
    opened = os.path.join(home, "opened")
    desk.check(desk.until(lambda: os.path.exists(opened), 20), "Ctrl+Return opens the note outside")
    with open(opened) as f:
        links = f.read().split()
    desk.check(links == ["obsidian://open?vault=V&file=A"], "the handler gets the note's link", str(links))
    desk.check(desk.until(lambda: not shown(port), 20), "the preview is put away", str(shown(port)))

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    # The page opened without Qt WebEngine's set-up report or a warning about the order of start-up
    # on the user's terminal (the debugging port's lines are this check's own asking).
    with open(said) as f:
        printed = f.read()
    sys.stderr.write(printed)
    for mark in ("qt.webenginecontext", "AA_ShareOpenGLContexts", "Init Parameters"):
        desk.check(mark not in printed, "nothing of the web engine's start-up is printed: " + mark, printed[-3000:])
    print("the note preview end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
