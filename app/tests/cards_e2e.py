#!/usr/bin/python3
"""A sheet holding a card of every kind, written before the start, opens on the canvas of a display
at two pixels a point: each card stands in its frame at its natural size and is drawn as its golden
picture of the card drawing tests."""
import base64
import functools
import json
import os
import struct
import subprocess
import sys
import time
import uuid
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens", "cards")
SCREEN = (2000, 1200)  # points; the display has twice as many pixels each way
SHEET = "5A1D4C3E-8F2B-4D6A-9C1E-7B3F2A6D8E01"
PICTURE = "0C9E7A51-3B2D-4F68-8A4C-D1E2F3A4B5C6"
TITLE = "The long afternoon of a small paper card"
SUMMARY = "A summary that runs on for a while, so that it wraps onto a few lines of small text."
# Golden name, card fields beyond the shared ones, and the top-left corner in y-down points; the
# golden's size halved is the card's natural size.
CARDS = [
    ("page_size", {"kind": "page", "size": "page", "picture": True, "missing": "Sheet deleted"}, (60, 40)),
    ("large", {"kind": "repo", "size": "large", "picture": True}, (570, 40)),
    ("image_picture", {"kind": "image", "size": "large", "picture": True}, (940, 40)),
    ("page_picture", {"kind": "page", "size": "card", "picture": True}, (1310, 40)),
    ("paper_picture", {"kind": "paper", "size": "card", "picture": True, "byline": "Ann Smith, Bo Li",
                       "detail": "12 pages"}, (1580, 40)),
    ("pdf_picture", {"kind": "pdf", "size": "card", "picture": True}, (60, 490)),
    ("video_picture", {"kind": "video", "size": "card", "picture": True}, (330, 490)),
    ("quote", {"kind": "quote", "size": "card", "note": "Kept with the words"}, (600, 490)),
    ("missing", {"kind": "article", "size": "card", "missing": "File missing"}, (870, 490)),
    ("loading", {"kind": "page", "size": "card", "loading": True}, (1140, 490)),
    ("page", {"kind": "page", "size": "card"}, (1410, 490)),
    ("video", {"kind": "video", "size": "card"}, (60, 820)),
    ("post", {"kind": "post", "size": "card"}, (330, 820)),
    ("chip", {"kind": "article", "size": "chip"}, (600, 820)),
]
TAPE = "rgba(247,204,140,0.78)"
# Pixels whose colour strays by more than a sixth, as a share of the card's.
TOLERANCE = 0.015


def main():
    return desk.in_session("vova-cards-e2e-", run)


def png(width, height, row_colour):
    """An RGB PNG with no extra chunks, so its size in points is its size in pixels."""
    rows = b"".join(b"\0" + bytes(row_colour(y)) * width for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


@functools.cache
def size_of(name):
    out = subprocess.run(["identify", "-format", "%w %h", os.path.join(GOLDENS, name + ".png")], capture_output=True,
                         text=True, check=True, timeout=10).stdout.split()
    return int(out[0]) // 2, int(out[1]) // 2


def write_sheet(home):
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00")
    os.makedirs(os.path.join(folder, "pictures"))
    # The card drawing tests' picture: a light top half over green shows it stands upright.
    with open(os.path.join(folder, "pictures", PICTURE + ".png"), "wb") as f:
        f.write(png(320, 200, lambda y: (230, 220, 120) if y < 100 else (40, 150, 90)))
    images = []
    for z, (name, fields, (x, top)) in enumerate(CARDS):
        w, h = size_of(name)
        card = dict(fields, title=TITLE, site="example.com", summary=SUMMARY)
        if card.pop("picture", False):
            card["picture"] = PICTURE
        images.append({"id": str(uuid.uuid5(uuid.NAMESPACE_OID, name)).upper(), "card": card,
                       "frame": [[float(x), float(SCREEN[1] - top - h)], [float(w), float(h)]], "z": float(z)})
    sheet = {"canvasSize": [float(SCREEN[0]), float(SCREEN[1])], "created": "2026-01-02T10:00:00Z", "id": SHEET,
             "images": images, "modified": "2026-01-02T10:00:00Z", "name": "Every card", "strokes": [],
             "groupParents": [], "pins": [], "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)
    return os.path.join(folder, "sheet.json")


def cards_of(sheet):
    """What the check put down: each card and frame by id. Words found in pictures may be added."""
    return {i["id"]: (i["card"], i["frame"]) for i in sheet["images"]}


def strays(home, env, names):
    """The named cards' shares of pixels unlike their goldens, each golden laid over what the screen
    shows around it (its corners are clear) and taped down as the sheet does, in one screenshot of
    the part of the screen that holds them."""
    cards = [(name, size_of(name), at) for name, _, at in CARDS if name in names]
    left, top = min(2 * x for _, _, (x, _) in cards), min(2 * y for _, _, (_, y) in cards)
    right = max(2 * (x + w) for _, (w, _), (x, _) in cards)
    bottom = max(2 * (y + h) for _, (_, h), (_, y) in cards)
    shot = os.path.join(os.environ.get("VOVA_E2E_SHOTS", home), "cards.miff")
    subprocess.run(["import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}", shot],
                   env=env, check=True, timeout=20)
    steps = [shot, "+repage", "-fill", TAPE, "-fuzz", "16%", "-metric", "AE"]
    for name, (w, h), (x, y) in cards:
        # The sheet tapes every picture down over the middle of its top edge, 4 points onto it.
        tape = min(max(w * 0.45, 36), 72)
        inset = round(w - tape)
        steps += ["(", "-clone", "0", "-crop", f"{2 * w}x{2 * h}+{2 * x - left}+{2 * y - top}", "+repage", "(",
                  "+clone", os.path.join(GOLDENS, name + ".png"), "-composite", "-draw",
                  f"rectangle {inset},0 {inset + round(2 * tape) - 1},7", ")", "-compare", "-format",
                  name + " %[distortion]\n", "-write", "info:", "+delete", ")"]
    out = subprocess.run(["convert", *steps, "null:"], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    found = {name: 1.0 for name, _, _ in cards}
    for line in out.splitlines():
        name, count = line.split()
        w, h = size_of(name)
        found[name] = float(count) / (4 * w * h)
    return found


def until_drawn(home, env, names, seconds):
    """The shares once every named card matches, or as last seen when the time is up."""
    deadline = desk.deadline(seconds)
    while True:
        found = strays(home, env, names)
        if all(share < TOLERANCE for share in found.values()) or time.monotonic() > deadline:
            return found
        time.sleep(0.3)


def run(started, home):
    env = desk.app_env(home)
    env["QT_SCALE_FACTOR"] = "2"
    desk.start_session(started, env, f"{2 * SCREEN[0]}x{2 * SCREEN[1]}x24")
    ident = desk.write_defaults(home, {})
    settings = base64.b64encode(json.dumps({"currentSheet": SHEET}).encode()).decode()
    desk.write_defaults(home, {"tool": "pencil", "workspace:" + ident: {"bytes": settings}})
    path = write_sheet(home)
    with open(path) as f:
        written = cards_of(json.load(f))

    app = desk.launch(started, env)
    # The pointer rests on bare sheet, so no card shows a hover.
    desk.xdo(env, "mousemove", str(2 * 1200), str(2 * 1100))
    desk.double_tap(env, "Alt_L")
    # The sheet's window, covering the screen, shows the panel has opened; comparing the cards
    # costs seconds, so they are compared once it has.
    screen = (2 * SCREEN[0], 2 * SCREEN[1])
    desk.check(desk.until(lambda: any(f[2:] == screen for f in desk.shown_frames(env)), 30),
               "a double tap of Alt opens the panel", str(desk.shown_frames(env)))
    found = until_drawn(home, env, {name for name, _, _ in CARDS}, 20)
    for name, share in found.items():
        desk.check(share < TOLERANCE, f"the {name} card is drawn as its golden at its size", f"{share:.4f} differ")

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    with open(path) as f:
        kept = cards_of(json.load(f))
    desk.check(kept == written, "the cards are kept as they were", json.dumps(kept)[:2000])
    print("the cards end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
