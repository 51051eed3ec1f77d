#!/usr/bin/python3
"""The ways in, from the outside on a fresh home: the sheet browser opens from a click on the stack
and from the panel menu, with and without a compositing manager; after Ctrl+N the key the hint
names (Ctrl+→) brings the last sheet back; a PDF copied as a file (text/uri-list) pastes as a card
and the next key picks a tool, not a letter typed; two pictures pasted one after the other cascade,
the second never over the first; Home, End and space scroll the opened PDF."""
import glob
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip_e2e as clip  # noqa: E402
import desktop_e2e as desk  # noqa: E402

HEIGHT = 900
BROWSER = (320, 430)
DRAWN_Y = 700
PDF_AT = (400, 300)
PICTURES_AT = (980, 640)


def main():
    if not desk.shutil.which("xclip"):
        print("skipped: missing xclip")
        return desk.SKIP
    return desk.in_session("vova-ways-e2e-", run)


def write_pdf(path, pages):
    """A PDF of `pages` pages, each a large page number and a bar at a height of its own, so each
    part of the document looks different."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(1, pages + 1):
        stream = "BT /F1 160 Tf 120 420 Td (%d) Tj ET 0 0 0 rg 40 %d 520 60 re f" % (n, 60 + 110 * (n % 6))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        content = len(objects)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents %d 0 R >>" % content)
        kids.append("%d 0 R" % len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i, body)).encode()
    start = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    for o in offsets:
        out += ("%010d 00000 n \n" % o).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, start)).encode()
    with open(path, "wb") as f:
        f.write(out)


def browser_shown(env):
    return any(f[2:] == BROWSER for f in desk.app_frames(env))


def stored(home):
    try:
        with open(os.path.join(home, "config", "Vovadavare", "defaults.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def region(shot, box):
    x, y, w, h = box
    return b"".join(shot.data[r * shot.stride + 4 * x:r * shot.stride + 4 * (x + w)] for r in range(y, y + h))


def changed_box(before, after):
    """The box of the pixels that differ between two looks, on a coarse grid."""
    xs, ys = [], []
    for y in range(0, before.height, 8):
        for x in range(0, before.width, 8):
            if before.pixel(x, y) != after.pixel(x, y):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)


def run(started, home):
    env = desk.app_env(home)
    # First without a compositing manager, where each panel is shaped to what it draws.
    env["DISPLAY"] = desk.start_display(started, env)
    desk.start_bus(started, env)
    pdf = os.path.join(home, "Three pages.pdf")
    write_pdf(pdf, 3)
    pictures = []
    for name, colour in (("red.png", "red"), ("blue.png", "blue")):
        path = os.path.join(home, name)
        subprocess.run(["convert", "-size", "160x120", "xc:" + colour, path], check=True)
        pictures.append(path)

    desk.write_defaults(home, {"tool": "pencil"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "ways-open", True), "a double tap of Alt opens the panel")

    # The browser from a click on the stack, and from the panel menu.
    frames = desk.app_frames(env)
    stack = [f for f in frames if f[0] + f[2] >= 1430 and 60 <= f[3] <= 70 and 60 <= f[2] <= 75]
    desk.check(len(stack) == 1, "the stack stands at the right edge", str(frames))
    # The paper the stack shows of itself while the panel is open, at the screen's edge.
    sx, sy = stack[0][0] + stack[0][2] - 12, stack[0][1] + stack[0][3] // 2
    blank = desk.look(env)

    def browser_drawn():
        """The browser's window is up and its cream card shows in the middle of it."""
        shown = [f for f in desk.app_frames(env) if f[2:] == BROWSER]
        if not shown:
            return False
        x, y = shown[0][0] + BROWSER[0] // 2, shown[0][1] + BROWSER[1] - 60
        return desk.look(env).pixel(x, y) != blank.pixel(x, y)

    def browse_by_menu():
        desk.open_menu(env, 1430, 450)
        # Close Zazez, Tools, Attach, Add from Zotero, Add from Obsidian, New Sticky Note, Sheet.
        desk.xdo(env, "key", *(["Down"] * 7), "Right", "Down", "Return")

    for compositor in (False, True):
        if compositor:
            started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
            time.sleep(2)
        way = " with a compositing manager" if compositor else " without a compositing manager"
        desk.xdo(env, "mousemove", str(sx), str(sy), "click", "1")
        desk.check(desk.until(browser_drawn), "a click on the stack opens the browser" + way,
                   str(desk.app_frames(env)))
        desk.keep(desk.look(env), home, "ways-browser-%d" % compositor)
        desk.xdo(env, "mousemove", str(sx), str(sy), "click", "1")
        desk.check(desk.until(lambda: not browser_shown(env)), "a second click closes it" + way)
        browse_by_menu()
        desk.check(desk.until(browser_drawn), "Browse Sheets… in the panel menu opens the browser" + way)
        browse_by_menu()
        desk.check(desk.until(lambda: not browser_shown(env)), "and closes it again" + way)

    # Ctrl+N, then the hint's key brings the drawn sheet back.
    desk.xdo(env, "mousemove", "600", str(DRAWN_Y), "mousedown", "1")
    for x in range(620, 820, 20):
        desk.xdo(env, "sleep", "0.03", "mousemove", str(x), str(DRAWN_Y))
    desk.xdo(env, "mouseup", "1")
    blank = desk.look(env).pixel(700, 200)
    desk.check(desk.until(lambda: desk.look(env).pixel(700, DRAWN_Y) != blank), "the line shows")
    ink = desk.look(env).pixel(700, DRAWN_Y)
    clip.focus_canvas(env, (700, 200))
    desk.xdo(env, "key", "ctrl+n")
    desk.check(desk.until(lambda: desk.look(env).pixel(700, DRAWN_Y) != ink), "Ctrl+N shows a new sheet")
    desk.xdo(env, "key", "ctrl+Right")
    desk.check(desk.until(lambda: desk.look(env).pixel(700, DRAWN_Y) == ink), "Ctrl+→, as the hint says, flips back")

    # A PDF copied in a file manager pastes as a card; the next key picks a tool.
    clip.clip_in(env, "text/uri-list", ("file://" + pdf.replace(" ", "%20") + "\r\n").encode())
    clip.focus_canvas(env, PDF_AT)
    before = desk.look(env)
    desk.xdo(env, "key", "ctrl+v")
    desk.check(desk.until(lambda: desk.look(env).pixel(*PDF_AT) != before.pixel(*PDF_AT)), "the pasted PDF shows")
    desk.xdo(env, "key", "e")
    desk.check(desk.until(lambda: stored(home).get("tool") == "eraser"), "the next key picks the eraser",
               str(stored(home).get("tool")))

    # Two pictures pasted one after the other, the pointer kept still.
    for path in pictures:
        with open(path, "rb") as f:
            clip.clip_in(env, "image/png", f.read())
        clip.focus_canvas(env, PICTURES_AT)
        shown = desk.look(env)
        desk.xdo(env, "key", "ctrl+v")
        desk.check(desk.until(lambda: desk.look(env).rows(0, 1440) != shown.rows(0, 1440)), "the picture shows")
        time.sleep(0.5)

    # The PDF opens with a double-click of the tweezers; Home, End and space scroll it.
    clip.focus_canvas(env, PDF_AT)
    desk.xdo(env, "key", "v")
    time.sleep(0.5)
    closed = desk.look(env)
    # Picked up, Return opens it here.
    desk.xdo(env, "mousemove", str(PDF_AT[0]), str(PDF_AT[1]), "click", "1")
    time.sleep(0.5)
    desk.xdo(env, "key", "Return")
    desk.check(desk.until(lambda: changed_box(closed, desk.look(env)) is not None), "the reader opens")
    # It grows to its size over a moment, longer on a busy machine: a page tall and the same twice.
    boxes = [None, None]

    def page_tall():
        boxes[:] = [boxes[1], changed_box(closed, desk.look(env))]
        box = boxes[1]
        return box is not None and box[2] > 300 and box[3] > 400 and box == boxes[0]

    tall = desk.until(page_tall, 20)
    desk.keep(desk.look(env), home, "ways-reader")
    box = boxes[1]
    desk.check(tall, "the reader is a page tall", str(box))
    page = (box[0] + 40, box[1] + 120, box[2] - 80, box[3] - 160)
    # The page is drawn when it shows the same a second apart.
    drawn = [None]

    def page_still():
        time.sleep(1)
        now, drawn[0] = drawn[0], region(desk.look(env), page)
        return now == drawn[0]

    desk.until(page_still, 20)
    top = drawn[0]

    def scrolled(key, still):
        desk.xdo(env, "key", key)
        return desk.until(lambda: (region(desk.look(env), page) == top) == still, 5)

    ended = scrolled("End", False)
    desk.keep(desk.look(env), home, "ways-reader-end")
    desk.check(ended, "End scrolls the PDF down", str(box))
    desk.check(scrolled("Home", True), "Home scrolls it back to the top")
    desk.check(scrolled("space", False), "space scrolls it a screenful")
    desk.xdo(env, "key", "Home")
    desk.check(desk.until(lambda: region(desk.look(env), page) == top, 5), "Home again")
    desk.xdo(env, "key", "Escape")
    time.sleep(0.5)

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    sheets = []
    for found in glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True):
        with open(found) as f:
            sheets.append(json.load(f))
    images = [i for s in sheets for i in s.get("images", [])]
    cards = [i for i in images if (i.get("card") or {}).get("kind") == "pdf"]
    desk.check(len(cards) == 1 and cards[0].get("file", "").endswith(".pdf"), "the PDF is a card with its file",
               json.dumps(images)[:600])
    texts = [s.get("text") for sheet in sheets for s in sheet.get("strokes", []) if s.get("text") is not None]
    desk.check(texts == [], "nothing was typed as words", str(texts))
    pasted = [i["frame"] for i in images if not i.get("file") and not i.get("card")]
    desk.check(len(pasted) == 2, "both pictures are on the sheet", json.dumps(images)[:600])
    (a, asize), (b, bsize) = pasted

    def middle(p, ps):
        return p[0] + ps[0] / 2, p[1] + ps[1] / 2

    (ax, ay), (bx, by) = middle(a, asize), middle(b, bsize)
    desk.check(abs(bx - ax - 28) < 0.5 and abs(by - ay + 28) < 0.5,
               "the second picture goes on 28 right of and 28 below the first, never over it", str(pasted))
    print("the ways-in end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
