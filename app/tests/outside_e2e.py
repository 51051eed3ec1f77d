#!/usr/bin/python3
"""What the canvas hands to other programs, read by other programs on a display of our own: xclip
reads the clipboard after each copy, and a drop-target program takes things dragged out of the
canvas by the real pointer."""
import glob
import json
import os
import select
import struct
import subprocess
import sys
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HOST = sys.argv[1]
TARGET = sys.argv[2]
WINDOW_HEIGHT = 600  # the host's canvas: sheet y = 600 - screen y


def main():
    if not os.path.exists("/usr/bin/xclip"):
        print("skipped: missing xclip")
        return desk.SKIP
    return desk.in_session("vova-outside-e2e-", run)


def line(proc):
    """The next line the program writes, or "" when none comes in time or it ends."""
    ready, _, _ = select.select([proc.stdout], [], [], desk.WAIT_SECONDS)
    return proc.stdout.readline().strip() if ready else ""


def clipboard(env, target):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=env,
                          capture_output=True, timeout=10).stdout


def copied(env, host, what):
    host.stdin.write(what + "\n")
    host.stdin.flush()
    desk.check(line(host) == "done", "the host copied " + what)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)

    host = subprocess.Popen([HOST, "clip"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    started.append(host)
    desk.check(desk.until(lambda: desk.shown_named(env, "Canvas host")), "the copying canvas shows")
    copied(env, host, "link")
    targets = clipboard(env, "TARGETS").decode()
    desk.check("text/uri-list" in targets and "text/plain" in targets, "a link goes as an address and text", targets)
    desk.check(clipboard(env, "text/uri-list").decode().strip() == "https://example.com/page", "the address")
    desk.check(clipboard(env, "text/plain").decode() == "https://example.com/page", "the same as text")

    copied(env, host, "cite")
    cited = clipboard(env, "text/plain").decode()
    want = "\n\n".join("Cited: https://example.org/source-%d" % i for i in range(3))
    desk.check(cited == want, "three citations with blank lines between", repr(cited))

    copied(env, host, "card")
    png = clipboard(env, "image/png")
    desk.check(png[:8] == b"\x89PNG\r\n\x1a\n", "a card copies as a PNG")
    width, height = struct.unpack(">II", png[16:24])
    desk.check((width, height) == (600, 400), "a 300 × 200 card is 600 × 400 pixels", str((width, height)))

    copied(env, host, "nothing")
    desk.check(clipboard(env, "image/png") == png, "nothing to cite leaves the clipboard as it was")

    copied(env, host, "things")
    targets = clipboard(env, "TARGETS").decode()
    desk.check("application/x-vovadavare-clipping" in targets and "image/png" in targets,
               "two notes and a card copy as a clipping and a PNG", targets)
    desk.check(clipboard(env, "text/plain").decode() == "first note\nsecond note", "and the notes' two lines")
    host.stdin.close()
    host.wait(timeout=20)

    target = subprocess.Popen([TARGET], env=env, stdout=subprocess.PIPE, text=True)
    started.append(target)
    desk.check(line(target) == "ready", "the drop target starts")
    desk.check(desk.until(lambda: desk.shown_named(env, "Drop target")), "the drop target shows")
    source = subprocess.Popen([HOST, "source"], env=env, stdout=subprocess.PIPE, text=True)
    started.append(source)
    desk.check(line(source) == "ready", "the canvas starts")
    # Both stand on the screen: a drag pressed before a window is mapped lands on the root.
    desk.check(desk.until(lambda: len(desk.shown_named(env, "Canvas host")) == 1), "the canvas shows")

    def drag_out(x, sheet_y):
        y = WINDOW_HEIGHT - sheet_y
        desk.xdo(env, "mousemove", str(x), str(y))
        time.sleep(0.4)
        desk.xdo(env, "mousedown", "1")
        for step in range(1, 13):
            time.sleep(0.05)
            desk.xdo(env, "mousemove", str(x + (1100 - x) * step // 12), str(y + (200 - y) * step // 12))
        time.sleep(0.4)
        desk.xdo(env, "mouseup", "1")
        got = line(target)
        desk.check(got != "", "the drop target took the drop")
        time.sleep(0.5)
        return json.loads(got)

    plain = drag_out(100, 465)
    url = plain["urls"][0] if plain["urls"] else ""
    desk.check(url.startswith("file://") and "/pictures/" in url, "a plain picture drops its picture file", str(plain))
    desk.check(plain["copy"] and plain["offered"] == 1, "as a copy, the only action offered", str(plain))
    desk.check(os.path.exists(url[len("file://"):]), "the sheet's picture file stays")

    attached = drag_out(260, 465)
    desk.check(attached["urls"] and attached["urls"][0].endswith("/files/F/report.pdf"),
               "a file thing drops its file, not its tile", str(attached))

    link = drag_out(420, 340)
    desk.check(link["urls"] == ["https://example.com/page"], "a link card drops its link", str(link))
    # A Qt target lists the browsers' type (text/x-moz-url) as text/uri-list: the drag-out's own
    # test sees it offered.
    desk.check("application/x-vovadavare-clipping" in link["formats"], "and the card itself for the archive drawer",
               str(link))

    runtime = env["XDG_RUNTIME_DIR"]
    both = drag_out(100, 245)
    written = glob.glob(os.path.join(runtime, "Vovadavare Dragged", "Vovadavare *.png"))
    desk.check(len(written) == 1, "a picture with its line writes one PNG in the runtime folder", str(written))
    desk.check(both["urls"] and both["urls"][0].endswith(os.path.basename(written[0])), "and drops it", str(both))
    print("the outside end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
