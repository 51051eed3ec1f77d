#!/usr/bin/env python3
"""A stream of agent edits on the real application, on a display and session bus of our own and a
temporary home: a client on the agent socket sends add_notes (2,000, or as many as the second
argument says, and more while the panel is still being opened) as fast as the application answers
them, and meanwhile a double tap of Alt opens the panel while the stream goes on, four times; the
pace and the openings' times are printed (the goal is half a second), and once the stream has ended
the sheet's folder holds every note."""
import json
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

APP = sys.argv[1]
NOTES = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
AHEAD = 16  # requests sent before their answers are read
desk.APP = APP


def main():
    return desk.in_session("vova-stream-e2e-", run, needs=("xdotool",))


class Stream(threading.Thread):
    """Sends the add_notes, keeping AHEAD of them unanswered, and counts the answers. It goes on
    until `finish`, then stops at NOTES or at what it has sent by then, whichever is more: a loaded
    machine's openings can outlast NOTES notes."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.answered, self.failed, self.started, self.ended = 0, [], None, None
        self.sent, self.goal, self.finishing = 0, None, False

    def finish(self):
        self.finishing = True

    def wanted(self, count):
        # The goal is fixed on this thread, so no note is sent past it.
        if self.goal is None and self.finishing:
            self.goal = max(NOTES, self.sent)
        return self.goal is None or count < self.goal

    def request(self, n):
        call = {"jsonrpc": "2.0", "id": n, "method": "tools/call",
                "params": {"name": "add_note", "arguments": {"text": "Note %d" % n}}}
        self.sock.sendall((json.dumps(call) + "\n").encode())

    def run(self):
        self.started = time.monotonic()
        pending = b""
        while self.sent < AHEAD and self.wanted(self.sent):
            self.sent += 1
            self.request(self.sent)
        while self.wanted(self.answered):
            block = self.sock.recv(1 << 16)
            if not block:
                break
            pending += block
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                answer = json.loads(line)
                self.answered += 1
                if "error" in answer or answer.get("result", {}).get("isError"):
                    self.failed.append(answer)
                if self.wanted(self.sent):
                    self.sent += 1
                    self.request(self.sent)
        self.ended = time.monotonic()


def opening(env):
    """Seconds from a double tap of Alt until the panel's body shows, and when it was seen; None
    when it never does."""
    tapped = time.monotonic()
    desk.double_tap(env, "Alt_L")
    while time.monotonic() - tapped < 30:
        shot = desk.look(env)
        if shot.pixel(*desk.OPEN_BODY) != shot.pixel(*desk.BACKGROUND):
            seen = time.monotonic()
            return seen - tapped, seen
        time.sleep(0.01)
    return None, None


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"tool": "pencil"})
    app = desk.launch(started, env)
    path = desk.agent_socket(env)
    desk.check(desk.until(lambda: os.path.exists(path), 60), "the agent socket is there")

    stream = Stream(path)
    stream.start()
    desk.check(desk.until(lambda: stream.answered >= 50, 60), "the stream is under way")
    times = []
    for attempt in range(4):
        took, _ = opening(env)
        answered = stream.answered
        times.append(took)
        # Whether keys come between the edits, not how fast a loaded machine shows it (the half
        # second is the benchmark's and the printed figures'): a main loop that took the whole
        # stream first showed the panel only once every note was answered, or never. The stream
        # goes on until the openings are done, so none races its end.
        desk.check(took is not None and stream.ended is None, "the panel opens during the stream",
                   "opening %d took %s s, %d notes answered" % (attempt + 1, took, answered))
        # The panel takes input once its slide has ended; the notes arriving keep the sheet moving,
        # so the wait for a still screen is cut short.
        desk.wait_opened(env, time.monotonic() + 3)
        desk.double_tap(env, "Alt_L")
        desk.check(desk.is_open(env, home, "stream-shut-%d" % attempt, False) is False, "a second double Alt shuts it")
    stream.finish()
    desk.until(lambda: not stream.is_alive(), 3600)
    notes = stream.goal
    desk.check(notes is not None and stream.answered == notes and not stream.failed,
               "every add_note is answered and none fails",
               "%d of %s answered, failures: %s" % (stream.answered, notes, stream.failed[:2]))
    pace = notes / (stream.ended - stream.started)
    print("stream: %d add_notes in %.1f s, %.0f a second; openings %s" %
          (notes, stream.ended - stream.started, pace, ", ".join("%.2f s" % t for t in times)))

    # The save lands once the stream pauses: every note is in the folder's sheet.json.
    sheets = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets")

    def notes_saved():
        for root, _, files in os.walk(sheets):
            if "sheet.json" in files:
                try:
                    with open(os.path.join(root, "sheet.json")) as f:
                        return len(json.load(f).get("strokes", [])) == notes
                except (OSError, ValueError):
                    return False
        return False
    desk.check(desk.until(notes_saved, 60), "the sheet is saved with every note once the stream has ended")
    return 0


if __name__ == "__main__":
    sys.exit(main())
