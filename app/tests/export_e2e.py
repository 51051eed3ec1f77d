#!/usr/bin/python3
"""The export panel on the application's own display, over a sheet of one link card whose content
is 520 × 360 points. Ctrl+E opens the panel as a 620 × 680 window in the middle of the screen and
Ctrl+E again puts it away; Ctrl+C in it leaves a 1040 × 720 PNG on the display's clipboard; Return
brings up the file panel, titled for the format, in the user's Documents (not the folder the
application was started from) under the sheet's name made safe, the sheet fading to 0.08 while it
is up and back after, and the folder saved into is kept for the next save; Escape in it saves
nothing. Started again on Markdown, Ctrl+C leaves the sheet's words for xclip."""
import base64
import json
import os
import struct
import subprocess
import sys
import time
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
from clip_e2e import clip_out, focus_canvas  # noqa: E402

SCREEN = (1440, 900)
SHEET = "3D8F2B1C-6A4E-4C7B-9E21-5F0A7C3B9D42"
NAME = "Notes: draft/2"
LINK = "https://example.com/essay"
CARD = (300, 200, 430, 270)  # y-down points; with its 5-point edge and the 40-point margin, 520 × 360
PANEL = (620, 680)
SAVE_TITLE = "Save as PNG picture"


def main():
    return desk.in_session("vova-export-e2e-", run, needs=["xclip"])


def write_sheet(home):
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00")
    os.makedirs(folder)
    x, top, w, h = CARD
    card = {"id": str(uuid.uuid5(uuid.NAMESPACE_OID, "essay")).upper(),
            "card": {"kind": "article", "size": "card", "title": "An essay", "site": "example.com"},
            "link": LINK, "frame": [[float(x), float(SCREEN[1] - top - h)], [float(w), float(h)]]}
    sheet = {"canvasSize": [float(SCREEN[0]), float(SCREEN[1])], "created": "2026-01-02T10:00:00Z", "id": SHEET,
             "images": [card], "modified": "2026-01-02T10:00:00Z", "name": NAME, "strokes": [],
             "groupParents": [], "pins": [], "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)


def set_defaults(home, values):
    """Changes the stored defaults the application left, between its runs."""
    path = os.path.join(home, "config", "Vovadavare", "defaults.json")
    with open(path) as f:
        stored = json.load(f)
    stored.update(values)
    with open(path, "w") as f:
        json.dump(stored, f)


def panel_window(env):
    """The export panel's window and frame: the one window of its size."""
    found = [(w, f) for w, f in desk.shown_windows(env) if f[2:] == PANEL]
    return found[0] if len(found) == 1 else (None, None)


def panel_frame(env):
    return panel_window(env)[1]


def focused(env):
    out = subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True, text=True,
                         timeout=desk.TOOL_SECONDS).stdout
    return int(out) if out.strip().isdigit() else None


def opacity(env):
    """The sheet's window's opacity, as the compositor reads it; 1 when the window sets none."""
    full = [w for w, f in desk.shown_windows(env, {int(w) for w in desk.windows(env)}) if f == (0, 0) + SCREEN]
    for window in full:
        said = desk.xprop(env, str(window), "_NET_WM_WINDOW_OPACITY")
        if "=" in said:
            return int(said.split("=")[1]) / 0xFFFFFFFF
    return 1.0


def save_panels(env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + SAVE_TITLE + "$"], env=env,
                         capture_output=True, text=True, timeout=desk.TOOL_SECONDS).stdout
    return out.split()


def start(started, env, home, elsewhere):
    """The application started in `elsewhere`, the panel open with the pencil in hand."""
    app = desk.launch(started, env, cwd=elsewhere)
    desk.double_tap(env, "Alt_L")
    if not desk.is_open(env, home, "export-open", True):
        # Started again on a busy machine, the open key can be heard a moment after the windows show.
        desk.double_tap(env, "Alt_L")
        desk.check(desk.is_open(env, home, "export-open", True), "a double tap of Alt opens the panel")
    return app


def ctrl_e(env):
    """Ctrl+E on the sheet; whether the panel shows and has taken the keyboard."""
    focus_canvas(env, (200, 700))
    desk.xdo(env, "key", "ctrl+e")
    return desk.until(lambda: panel_window(env)[0] is not None and panel_window(env)[0] == focused(env), 15)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    ident = desk.write_defaults(home, {})
    settings = base64.b64encode(json.dumps({"currentSheet": SHEET}).encode()).decode()
    desk.write_defaults(home, {"tool": "pencil", "workspace:" + ident: {"bytes": settings}, "exportFormat": "png",
                               "exportScale": 2})
    write_sheet(home)
    out = os.path.join(home, "Documents")
    os.makedirs(out)
    elsewhere = os.path.join(home, "elsewhere")
    os.makedirs(elsewhere)

    app = start(started, env, home, elsewhere)
    desk.check(ctrl_e(env), "Ctrl+E on the sheet opens the export panel")
    frame = panel_frame(env)
    middle = ((SCREEN[0] - PANEL[0]) // 2, (SCREEN[1] - PANEL[1]) // 2)
    desk.check(abs(frame[0] - middle[0]) <= 1 and abs(frame[1] - middle[1]) <= 1,
               "620 × 680 in the middle of the screen", str(frame))

    desk.xdo(env, "key", "ctrl+c")
    desk.check(desk.until(lambda: clip_out(env, "image/png")[:8] == b"\x89PNG\r\n\x1a\n", 15),
               "Ctrl+C puts a PNG on the clipboard")
    width, height = struct.unpack(">II", clip_out(env, "image/png")[16:24])
    desk.check((width, height) == (1040, 720), "of 1040 × 720 pixels at scale 2", str((width, height)))
    time.sleep(0.5)
    desk.check(panel_frame(env) is not None, "the panel stays after a copy")

    desk.xdo(env, "key", "ctrl+e")
    desk.check(desk.until(lambda: panel_frame(env) is None), "Ctrl+E again puts it away")

    # Return saves: the file panel starts in Documents under the sheet's name.
    desk.check(opacity(env) == 1.0, "with the pencil in hand the sheet is whole", str(opacity(env)))
    desk.check(ctrl_e(env), "Ctrl+E opens it again")
    desk.xdo(env, "key", "Return")
    desk.check(desk.until(lambda: len(save_panels(env)) == 1, 15), "Return brings up the file panel")
    desk.check(desk.until(lambda: abs(opacity(env) - 0.08) < 0.005, 5), "the sheet fades while it is up",
               str(opacity(env)))
    desk.check(panel_frame(env) is None, "the export panel is away")
    desk.xdo(env, "windowfocus", "--sync", save_panels(env)[0])
    desk.xdo(env, "key", "Return")
    saved = os.path.join(out, "Notes draft 2.png")
    desk.check(desk.until(lambda: os.path.exists(saved), 15), "the file is saved as Notes draft 2.png",
               str(os.listdir(out)))
    desk.check(desk.until(lambda: not save_panels(env)), "the file panel goes")
    size = subprocess.run(["identify", "-format", "%w %h", saved], capture_output=True, text=True).stdout.split()
    desk.check(size == ["1040", "720"], "the saved picture is 1040 × 720", str(size))
    desk.check(desk.until(lambda: opacity(env) == 1.0, 5), "the sheet comes back with the pencil",
               str(opacity(env)))

    desk.check(ctrl_e(env), "Ctrl+E opens it once more")
    desk.xdo(env, "key", "Return")
    desk.check(desk.until(lambda: len(save_panels(env)) == 1, 15), "the file panel again")
    desk.xdo(env, "windowfocus", "--sync", save_panels(env)[0])
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: not save_panels(env)), "Escape cancels it")
    desk.check(desk.until(lambda: opacity(env) == 1.0, 5), "the sheet comes back", str(opacity(env)))
    desk.check(sorted(os.listdir(out)) == ["Notes draft 2.png"], "a cancel saves nothing", str(os.listdir(out)))
    desk.check(sorted(os.listdir(elsewhere)) == [], "nothing lands where the application started",
               str(os.listdir(elsewhere)))
    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    with open(os.path.join(home, "config", "Vovadavare", "defaults.json")) as f:
        kept = json.load(f).get("exportFolder")
    desk.check(kept == out, "the folder saved into is kept for the next save", str(kept))

    set_defaults(home, {"exportFormat": "markdown"})
    app = start(started, env, home, elsewhere)
    desk.check(ctrl_e(env), "started again, Ctrl+E opens the panel on Markdown")
    desk.xdo(env, "key", "ctrl+c")
    words = []

    def copied():
        words[:] = [clip_out(env, "text/plain").decode("utf-8", "replace")]
        return LINK in words[0]

    desk.check(desk.until(copied, 15), "Ctrl+C leaves the card's link as words", words[0] if words else "")
    desk.check(NAME in words[0], "under the sheet's name", words[0])
    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    print("the export end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
