#!/usr/bin/python3
"""The clipboard and reaching through on the application's own display. CRLF text and a PNG put on
the clipboard by xclip paste as words with line feeds and as a picture; the tweezers pick both up
and Ctrl+C offers the clipping, a PNG and the words to other programs. With right Alt held, a click
on empty sheet reaches a window behind the panel, a press on the picture stays with the canvas, and
once right Alt is let go the canvas takes clicks again. Given a drag source (third argument), a file
and words dragged from that program land under the pointer."""
import glob
import json
import os
import signal
import subprocess
import sys
import threading
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HEIGHT = 900
WORDS_AT = (500, 300)
PICTURE_AT = (720, 450)  # where the picture is pasted, under the pointer
EMPTY_AT = (300, 700)
DROP_AT = [(600, 600), (900, 650)]
DRAG_SOURCE = sys.argv[3] if len(sys.argv) > 3 else None


def main():
    if not all(map(desk.shutil.which, ("xclip", "xev"))):
        print("skipped: missing xclip or xev")
        return desk.SKIP
    return desk.in_session("vova-clip-e2e-", run)


def clip_in(env, kind, data):
    """Owns the clipboard with `data` of MIME type `kind` until something else takes it."""
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", kind, "-i"], env=env, stdin=subprocess.PIPE)
    p.communicate(data, timeout=desk.TOOL_SECONDS)
    time.sleep(0.3)


def clip_out(env, kind):
    return subprocess.run(["xclip", "-selection", "clipboard", "-t", kind, "-o"], env=env, capture_output=True,
                          timeout=10).stdout


def focus_canvas(env, at):
    """The keys go to the canvas's window, as when the panel holds the keyboard."""
    desk.xdo(env, "mousemove", str(at[0]), str(at[1]))
    time.sleep(0.3)
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True, text=True,
                           timeout=desk.TOOL_SECONDS).stdout
    desk.xdo(env, "windowfocus", "--sync", dict(line.split("=", 1) for line in where.split())["WINDOW"])


def presses(log):
    with open(log) as f:
        return f.read().count("ButtonPress event")


class Source:
    """The drag source (of the files named, or of words for "-") and what it has said so far, read
    as it comes."""

    def __init__(self, started, env, *what):
        self.proc = subprocess.Popen([DRAG_SOURCE, *what], env=env, stdout=subprocess.PIPE, text=True)
        started.append(self.proc)
        self.said = []
        self.heard = threading.Condition()
        threading.Thread(target=self.listen, daemon=True).start()

    def listen(self):
        for line in self.proc.stdout:
            with self.heard:
                self.said.append(line.strip())
                self.heard.notify_all()

    def wait(self, test, seconds=None):
        """Whether `test` came to hold within `seconds`, or the checks' long wait when none is
        given: a step that may go unanswered (and is then tried again) gives its own short one."""
        with self.heard:
            return self.heard.wait_for(lambda: test(self.said),
                                       timeout=desk.WAIT_SECONDS if seconds is None else seconds)

    def quiet(self, still=0.3, seconds=5):
        """Waits until no answer has come for `still` seconds; answers the count then."""
        deadline = time.monotonic() + seconds
        count = len(self.answers())
        while time.monotonic() < deadline:
            time.sleep(still)
            now = len(self.answers())
            if now == count:
                break
            count = now
        return count

    def drop_at(self, env, x, y):
        """Presses on the source, drags to (x, y) at the target's pace and lets go there; whether
        the target accepted that spot."""
        desk.xdo(env, "mousemove", "80", "80", "mousedown", "1")
        for k in range(1, 6):
            desk.xdo(env, "sleep", "0.05", "mousemove", str(80 + (x - 80) * k // 5), str(80 + (y - 80) * k // 5))
        accepted = self.settle(env, x, y)
        desk.xdo(env, "mouseup", "1")
        return accepted

    def answers(self):
        with self.heard:
            return [s for s in self.said if s.startswith("status")]

    def settle(self, env, x, y):
        """Brings the pointer to (x, y) so that the target's last answer is for that very spot and
        accepts. The source sends a position only once the one before was answered, and the drop
        lands at the last one sent: each step waits for an answer before the next, however slow the
        target is. A step beside the spot first makes the spot itself a new position. Before each
        step the answers must have stopped coming: a late answer to an earlier position, taken for
        the step's own, let the source drop the step while it still waited."""
        for attempt in range(6):
            landed = False
            for at in (x + 3 + 20 * attempt, x):
                before = self.quiet()
                desk.xdo(env, "mousemove", str(at), str(y))
                landed = self.wait(lambda _: len(self.answers()) > before, 5)
                if not landed:
                    break
            if landed and self.answers()[-1] == "status 1":
                return True
        return False


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    # A window behind the panel that tells every press it gets.
    log = os.path.join(home, "xev.log")
    with open(log, "w") as out:
        started.append(subprocess.Popen(["xev", "-geometry", "1440x900+0+0", "-event", "button"], env=env,
                                        stdout=out))
    deadline = desk.deadline()
    while time.monotonic() < deadline and not subprocess.run(
            ["xdotool", "search", "--name", "Event Tester"], env=env, capture_output=True,
            timeout=desk.TOOL_SECONDS).stdout:
        time.sleep(0.1)

    desk.write_defaults(home, {"tool": "pencil"})
    app = desk.launch(started, env)
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "clip-open", True), "a double tap of Alt opens the panel")

    clip_in(env, "text/plain", b"first line\r\nsecond line")
    focus_canvas(env, WORDS_AT)
    desk.xdo(env, "key", "ctrl+v")
    time.sleep(0.5)
    desk.xdo(env, "key", "Escape")
    picture = os.path.join(home, "red.png")
    subprocess.run(["convert", "-size", "60x40", "xc:red", picture], check=True)
    with open(picture, "rb") as f:
        clip_in(env, "image/png", f.read())
    focus_canvas(env, PICTURE_AT)
    desk.xdo(env, "key", "ctrl+v")
    time.sleep(0.5)

    desk.xdo(env, "key", "v", "ctrl+a", "ctrl+c")
    # The copy takes the clipboard from xclip once the application gets to the keys.
    targets = []

    def copied():
        targets[:] = clip_out(env, "TARGETS").decode().split()
        return "application/x-vovadavare-clipping" in targets

    desk.until(copied, 15)
    for kind in ("application/x-vovadavare-clipping", "image/png", "text/plain"):
        desk.check(kind in targets, "the copy offers " + kind, str(targets))
    desk.check(clip_out(env, "text/plain") == b"first line\nsecond line", "the words go as plain text")
    shot = os.path.join(home, "copied.png")
    with open(shot, "wb") as f:
        f.write(clip_out(env, "image/png"))
    size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True).stdout.split()
    desk.check(len(size) == 2 and int(size[0]) > 120, "the picture is drawn at twice the scale", str(size))
    clip = json.loads(clip_out(env, "application/x-vovadavare-clipping"))
    desk.check(len(clip["strokes"]) == 1 and len(clip["images"]) == 1, "the clipping holds both", str(clip)[:300])

    # Reaching through: right Alt held.
    before = presses(log)
    desk.xdo(env, "mousemove", str(EMPTY_AT[0]), str(EMPTY_AT[1]))
    desk.xdo(env, "keydown", "Alt_R")
    time.sleep(0.5)
    desk.xdo(env, "click", "1")
    desk.check(desk.until(lambda: presses(log) == before + 1), "a click on empty sheet reaches the window behind")
    desk.xdo(env, "mousemove", str(PICTURE_AT[0]), str(PICTURE_AT[1]))
    time.sleep(0.5)
    desk.xdo(env, "click", "1")
    time.sleep(0.5)
    desk.check(presses(log) == before + 1, "a press on a thing stays with the canvas")
    desk.xdo(env, "mousemove", str(EMPTY_AT[0]), str(EMPTY_AT[1]))
    time.sleep(0.3)
    desk.xdo(env, "keyup", "Alt_R")
    time.sleep(0.5)
    desk.xdo(env, "click", "1")
    time.sleep(0.5)
    desk.check(presses(log) == before + 1, "let go, the canvas takes clicks again while a tool is held")

    # Drags from another program: a file, then words.
    notes = os.path.join(home, "notes.txt")
    with open(notes, "w") as f:
        f.write("kept")
    for what, (x, y) in zip((notes, "-"), DROP_AT if DRAG_SOURCE else []):
        source = Source(started, env, what)
        desk.check(source.wait(lambda said: "ready" in said), "the drag source shows")
        desk.check(source.drop_at(env, x, y), "the canvas accepts the drag at the spot", str(source.said))
        # The canvas reads what was dropped from the source after the drag has ended there.
        desk.check(source.wait(lambda said: any(s.startswith("finished") for s in said)), "the drop is answered",
                   str(source.said))
        desk.check("dropped 1" in source.said and "finished 1" in source.said, "the canvas takes the drop as a copy",
                   str(source.said))
        source.proc.kill()
        source.proc.wait()

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    found = glob.glob(os.path.join(home, "data", "Vovadavare", "**", "sheet.json"), recursive=True)
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        sheet = json.load(f)
    texts = [s.get("text") for s in sheet.get("strokes", []) if s.get("text")]
    desk.check("first line\nsecond line" in texts, "CRLF text pastes as words with line feeds", str(texts))
    pictures = [i for i in sheet.get("images", []) if not i.get("file")]
    desk.check(len(pictures) == 1, "the PNG pastes as a picture", str(sheet.get("images")))
    if not DRAG_SOURCE:
        print("the clipboard end-to-end check passed (no drag source given: drops not checked)")
        return 0
    near = lambda p, q: abs(p[0] - q[0]) <= 2 and abs(p[1] - q[1]) <= 2  # noqa: E731
    (fx, fy), (wx, wy) = DROP_AT
    filed = [i for i in sheet.get("images", []) if i.get("file")]
    desk.check(len(filed) == 1, "the dragged file is kept on the sheet", str(sheet.get("images")))
    frame = filed[0]["frame"]
    middle = (frame[0][0] + frame[1][0] / 2, frame[0][1] + frame[1][1] / 2)
    desk.check(near(middle, (fx, HEIGHT - fy)), "the file lands under the pointer", str(frame))
    dragged = [s for s in sheet.get("strokes", []) if s.get("text") == "dragged words"]
    desk.check(len(dragged) == 1 and near(dragged[0]["points"][0], (wx, HEIGHT - wy)),
               "the words land under the pointer", str(dragged))
    print("the clipboard end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
