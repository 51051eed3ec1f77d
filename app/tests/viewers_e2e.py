#!/usr/bin/python3
"""Cards opening in their viewers on the application's own display, from a sheet written before the
start. A PDF card right of the middle, picked and opened with Return, opens its reader 40 points in
from the left at the card's page; Esc closes it. A video card whose link carries t=75 opens the
player through the site's player script (a stand-in on 127.0.0.1, where the "linkHosts" setting
points the site) starting at second 75, and Esc lets its page go. The web engine's own debugging
list tells which pages it holds; a proxy nobody answers keeps the check off the network. A kept
file no viewer shows opens with the desktop's own opener, an xdg-open of the check's own that notes
what it was handed; a launcher kept beside it is never handed over."""
import base64
import http.server
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.request
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HEIGHT = 900
SHEET = "3E7B9A10-4C2D-4F5E-8A6B-9C0D1E2F3A4B"
PDF_CARD = (1000, 300, 240, 124)  # y-down points: right of the middle
VIDEO_CARD = (1000, 600, 240, 124)
FILE_CARD = (500, 600, 180, 150)
LAUNCHER_CARD = (200, 600, 180, 150)
VIDEO = "dQw4w9WgXcQ"
RED, BLUE = (0.8, 0.2, 0.2), (0.1, 0.3, 0.9)
# Reader: 0.48 of the width, 0.84 of the height, centred on the height, 40 in from the left.
READER = (40, 72, 691, 756)


def main():
    return desk.in_session("vova-viewers-e2e-", run)


def pdf(colours):
    """A PDF whose pages are filled with `colours`, one each."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 2 * i)
                                                                       for i in range(len(colours))), len(colours))]
    for i, (r, g, b) in enumerate(colours):
        content = b"%.2f %.2f %.2f rg 0 0 612 792 re f" % (r, g, b)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (4 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    out, offsets = b"%PDF-1.4\n", []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)


def image(name, card, at, **fields):
    x, top, w, h = at
    return dict({"id": str(uuid.uuid5(uuid.NAMESPACE_OID, name)).upper(), "card": card,
                 "frame": [[float(x), float(HEIGHT - top - h)], [float(w), float(h)]]}, **fields)


def write_sheet(home):
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00")
    os.makedirs(os.path.join(folder, "files"))
    with open(os.path.join(folder, "files", "T.pdf"), "wb") as f:
        f.write(pdf([RED, RED, BLUE, RED]))
    images = [
        image("reader", {"kind": "pdf", "size": "card", "title": "T", "site": "", "page": 3}, PDF_CARD, file="T.pdf"),
        image("player", {"kind": "video", "size": "card", "title": "T", "site": "youtube.com"}, VIDEO_CARD,
              link=f"https://www.youtube.com/watch?v={VIDEO}&t=75"),
        dict(image("file", None, FILE_CARD, file="N.txt"), card=None),
        dict(image("launcher", None, LAUNCHER_CARD, file="L.desktop"), card=None),
    ]
    for item in images:
        if item["card"] is None:
            del item["card"]
    with open(os.path.join(folder, "files", "N.txt"), "w") as f:
        f.write("notes\n")
    with open(os.path.join(folder, "files", "L.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=L\nExec=touch ran\n")
    sheet = {"canvasSize": [1440.0, HEIGHT], "created": "2026-01-02T10:00:00Z", "id": SHEET, "images": images,
             "modified": "2026-01-02T10:00:00Z", "name": "Viewers", "strokes": [], "groupParents": [], "pins": [],
             "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)


def web_engine_env(env):
    """The web engine kept off the network, its pages listed on a debugging port it answers."""
    port = free_port()
    env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{port}"
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--proxy-server=127.0.0.1:9"
    # The web views' scene graph on GL loads Mesa's software driver, which leaves blocks at exit
    # that the leak check can no longer name once the driver is unloaded.
    env["QT_QUICK_BACKEND"] = "software"
    # Chromium, inside the web engine, frees some objects with a size its own allocator ignores.
    env["ASAN_OPTIONS"] += ":new_delete_type_mismatch=0"
    return port


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class VideoSite(http.server.ThreadingHTTPServer):
    """The video site's player script, which tells the site what it was asked to play."""

    SCRIPT = (b"var YT = {Player: function (id, o) { new Image().src = '/made?video=' + o.videoId + '&start=' +"
              b" o.playerVars.start; this.getCurrentTime = function () { return 0; }; }};"
              b"onYouTubeIframeAPIReady();")

    def __init__(self):
        self.asked = []
        site = self

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.asked.append(self.path)
                body = VideoSite.SCRIPT if self.path == "/iframe_api" else b""
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Answer)
        self.base = f"http://127.0.0.1:{self.server_address[1]}"
        threading.Thread(target=self.serve_forever, daemon=True).start()


def pages(port):
    """The addresses of the web engine's pages, from its debugging list."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as answer:
            return [t.get("url", "") for t in json.load(answer) if t.get("type") == "page"]
    except OSError:
        return []


def colours_at(env, home, *spots):
    """The colours at (x, y) spots, from one screenshot."""
    shot = desk.look(env)
    return [shot.pixel(x, y) for x, y in spots]


def is_blue(c):
    return c is not None and c[2] > 150 and c[0] < 100


def holds_gl_driver(pid):
    """Whether the process has loaded a GL driver (Mesa's, with the LLVM it draws on in software),
    which the first GL context loads."""
    with open(f"/proc/{pid}/maps") as f:
        return any(re.search(r"_dri\.so|libgallium|libLLVM|libnvidia-glcore", line) for line in f)


def open_card(env, at):
    """Picks the card with the tweezers and opens it with Return, the keys going to the canvas."""
    x, top, w, h = at
    cx, cy = x + w // 2, top + h // 2
    desk.xdo(env, "mousemove", str(cx), str(cy), "click", "1")
    time.sleep(0.3)
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                           timeout=desk.TOOL_SECONDS).stdout
    desk.xdo(env, "windowfocus", "--sync", dict(line.split("=", 1) for line in where.split())["WINDOW"])
    desk.xdo(env, "key", "Return")


def run(started, home):
    env = desk.app_env(home)
    port = web_engine_env(env)
    desk.start_session(started, env)
    ident = desk.write_defaults(home, {})
    settings = base64.b64encode(json.dumps({"currentSheet": SHEET}).encode()).decode()
    site = VideoSite()
    desk.write_defaults(home, {"tool": "lasso", "workspace:" + ident: {"bytes": settings},
                               "linkHosts": {"dictionary": {"www.youtube.com": site.base, "vovadavare.app": site.base}}})
    write_sheet(home)
    # The desktop's opener: notes each file it is handed, opens nothing.
    opener = os.path.join(home, "bin")
    os.makedirs(opener)
    handed = os.path.join(home, "handed.txt")
    with open(os.path.join(opener, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{handed}"\n')
    os.chmod(os.path.join(opener, "xdg-open"), 0o755)
    env["PATH"] = opener + os.pathsep + env.get("PATH", "")

    def handed_over():
        try:
            with open(handed) as f:
                return f.read()
        except OSError:
            return ""

    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "viewers-open", True), "a double tap of Alt opens the panel")

    middle = (READER[0] + READER[2] // 2, READER[1] + READER[3] // 2)
    desk.check(not is_blue(colours_at(env, home, middle)[0]), "no reader shows at first")
    # A kept file no viewer shows goes to the desktop's opener; a launcher is shown in its folder.
    # First, while the tweezers are still held: the Escapes below may put them away.
    open_card(env, FILE_CARD)
    desk.check(desk.until(lambda: handed_over().strip().endswith("/files/N.txt"), 20),
               "Return on a kept file hands it to the desktop's opener", handed_over())
    # The file is opened elsewhere, so the panel slides shut out of its way; a double tap brings it back.
    desk.check(desk.is_open(env, home, "viewers-file-opened", False) is False, "the panel slides shut for it")
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "viewers-back", True), "a double tap of Alt brings the panel back")
    open_card(env, LAUNCHER_CARD)
    desk.check(desk.until(lambda: handed_over().strip().endswith("/files"), 20),
               "a kept launcher is shown in its folder instead", handed_over())
    desk.check(desk.is_open(env, home, "viewers-launcher-shown", False) is False, "and the panel slides shut again")
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "viewers-back-again", True), "the panel comes back again")
    desk.check("L.desktop" not in handed_over(), "a kept launcher is never handed over to be opened",
               handed_over())

    open_card(env, PDF_CARD)
    # Across the reader's left edge (its paper and the page's margin, 20 points), and its middle.
    spots = [(READER[0] - 10, middle[1]), (READER[0] + 30, middle[1]), middle]
    seen = []

    def reader_shown():
        seen[:] = colours_at(env, home, *spots)
        return is_blue(seen[2])

    desk.check(desk.until(reader_shown, 20), "the reader opens at the card's page 3", str(seen))
    desk.check(not is_blue(seen[0]) and is_blue(seen[1]), "the reader stands 40 points in from the left", str(seen))
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: not is_blue(colours_at(env, home, middle)[0]), 20), "Esc closes the reader")
    # The web views' shared GL context is made for the first of them, not before.
    desk.check(not holds_gl_driver(app.pid), "no GL driver is loaded before a web view is")

    open_card(env, VIDEO_CARD)
    desk.check(desk.until(lambda: "/iframe_api" in site.asked, 30), "the player loads the site's player script",
               str(site.asked))
    made = f"/made?video={VIDEO}&start=75"
    desk.check(desk.until(lambda: made in site.asked, 20), "the player starts at the link's second 75",
               str(site.asked))
    page = site.base + "/"
    desk.check(page in pages(port), "the player's page is the site's", str(pages(port)))
    desk.check(holds_gl_driver(app.pid), "the web view's GL context is made")
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: page not in pages(port), 20), "Esc lets the player's page go", str(pages(port)))

    # Once more: an Escape closing the reader and another right after leave the panel open.
    open_card(env, PDF_CARD)
    desk.check(desk.until(lambda: is_blue(colours_at(env, home, middle)[0]), 20), "the reader opens again")
    desk.xdo(env, "key", "--delay", "200", "Escape", "Escape")
    desk.check(desk.until(lambda: not is_blue(colours_at(env, home, middle)[0]), 20), "Esc closes it")
    desk.check(desk.is_open(env, home, "viewers-after-escapes", True), "the panel stays open after the reader's Esc")

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    print("the viewers end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
