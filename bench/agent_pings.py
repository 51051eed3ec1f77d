#!/usr/bin/python3
"""The application as an agent and a person meet it, timed from outside: each build named on the
command line is started on a display, session bus and home of its own with the sheets of a folder
laid in; a second agent connection pings it (a cheap call every --ping seconds, each answer timed)
while a caller makes timed MCP calls, and a double tap of Alt opens and shuts the panel, timed
from the screen. Every figure is printed, with the worst ping, for each build side by side.

  taskset -c 2-14 bench/agent_pings.py OLD_APP NEW_APP --sheets CASE_FOLDER \\
      --call list_sheets --call open_sheet --call read_sheet --call add_note:'A note' --toggles 2

CASE_FOLDER holds sheet folders (`2026-01-02 10.00/sheet.json`), copied into each run's workspace.
A call is `NAME`, `NAME=JSON` (its arguments), `add_note:TEXT` or `add_note:@FILE` (the note's words);
`open_sheet` alone opens the first sheet laid in. Once the calls are answered, the sheet files are
waited on until they have stood still for --still seconds, and their sizes printed against what was
laid in."""
import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests"))
import desktop_e2e as desk  # noqa: E402


class Connection:
    """JSON-RPC lines over the agent's unix socket."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.pending = bytearray()
        self.lock = threading.Lock()

    def send(self, ident, method, params=None):
        message = {"jsonrpc": "2.0", "id": ident, "method": method}
        if params is not None:
            message["params"] = params
        with self.lock:
            self.sock.sendall((json.dumps(message) + "\n").encode())

    def answer(self):
        """The next line the application sends, parsed; None once it has closed the connection."""
        while True:
            end = self.pending.find(b"\n")
            if end >= 0:
                line = bytes(self.pending[:end])
                del self.pending[:end + 1]
                return json.loads(line)
            block = self.sock.recv(1 << 20)
            if not block:
                return None
            self.pending += block

    def close(self):
        self.sock.close()


class Pinger(threading.Thread):
    """Sends a cheap call every `every` seconds, whether or not the last was answered, and keeps each
    one's send and answer times: an application held up shows as the pings waiting behind it."""

    def __init__(self, path, every, method, params):
        super().__init__(daemon=True)
        self.conn = Connection(path)
        self.every, self.method, self.params = every, method, params
        self.sent, self.answered = {}, {}
        self.stopping = False
        self.reader = threading.Thread(target=self.read, daemon=True)

    def run(self):
        self.reader.start()
        n = 0
        next_at = time.monotonic()
        while not self.stopping:
            n += 1
            self.sent[n] = time.monotonic()
            try:
                self.conn.send(n, self.method, self.params)
            except OSError:
                break
            next_at += self.every
            time.sleep(max(0.0, next_at - time.monotonic()))

    def read(self):
        while True:
            try:
                answer = self.conn.answer()
            except (OSError, ValueError):
                return
            if answer is None:
                return
            if isinstance(answer.get("id"), int):
                self.answered[answer["id"]] = time.monotonic()

    def waits(self, start=None, end=None):
        """Each ping's wait in seconds, of those waiting at some moment between start and end (all when
        not given); one still unanswered counts until now."""
        now = time.monotonic()
        out = []
        for n, sent in list(self.sent.items()):
            got = self.answered.get(n, now)
            if (start is None or got >= start) and (end is None or sent <= end):
                out.append(got - sent)
        return out

    def quiet_since(self, seconds, under):
        """Whether every ping of the last `seconds` was answered within `under` seconds."""
        now = time.monotonic()
        recent = [n for n, sent in self.sent.items() if now - sent <= seconds]
        if not recent or min(self.sent[n] for n in recent) > now - seconds + self.every * 2:
            return False
        return all(n in self.answered and self.answered[n] - self.sent[n] < under for n in recent[:-1])

    def stop(self):
        self.stopping = True
        self.join(5)
        # The last ones are given a moment to come back.
        end = time.monotonic() + 30
        while time.monotonic() < end and any(n not in self.answered for n in list(self.sent)):
            time.sleep(0.05)
        self.conn.close()


def parse_call(text, first_sheet):
    """(label, tool name, arguments) of a --call."""
    if "=" in text and not text.startswith("add_note:"):
        name, args = text.split("=", 1)
        return text[:60], name, json.loads(args)
    if text.startswith("add_note:"):
        words = text[len("add_note:"):]
        if words.startswith("@"):
            with open(words[1:], encoding="utf-8") as f:
                words = f.read()
            label = "add_note(%s, %d chars)" % (os.path.basename(text[10:]), len(words))
        else:
            label = "add_note"
        return label, "add_note", {"text": words}
    if text == "add_note":
        return "add_note", "add_note", {"text": "A note from outside"}
    if text == "open_sheet":
        if not first_sheet:
            raise SystemExit("open_sheet: no sheet laid in to open")
        return "open_sheet", "open_sheet", {"sheet": first_sheet}
    return text, text, {}


def sheet_id(path):
    """The id near the start of a sheet.json, read without reading the whole file."""
    with open(path, "rb") as f:
        head = f.read(1 << 16).decode("utf-8", "replace")
    found = re.search(r'"id"\s*:\s*"([0-9A-Fa-f-]{36})"', head)
    return found.group(1) if found else None


def laid_in(folder):
    """The case's sheet.json files, relative, in name order."""
    out = []
    for root, _, files in os.walk(folder):
        if "sheet.json" in files:
            out.append(os.path.relpath(os.path.join(root, "sheet.json"), folder))
    return sorted(out)


def sheet_files(folder):
    """{relative path: (size, mtime)} of the sheet.json files under folder."""
    seen = {}
    for root, _, files in os.walk(folder):
        if "sheet.json" in files:
            p = os.path.join(root, "sheet.json")
            try:
                st = os.stat(p)
            except OSError:
                continue
            seen[os.path.relpath(p, folder)] = (st.st_size, st.st_mtime_ns)
    return seen


def start_display(started, env, numbers):
    """A display on one of `numbers` (all of desk's when empty), with a compositor and a session bus."""
    if not numbers:
        desk.start_session(started, env)
        return
    import random
    original = random.sample
    try:
        # desk's own start, limited to the numbers given.
        desk.random.sample = lambda population, k: [n for n in numbers if not desk.display_taken(n)][:k]
        env["DISPLAY"] = desk.start_display(started, env)
    finally:
        desk.random.sample = original
    started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
    desk.start_bus(started, env, stderr=subprocess.DEVNULL)


def toggle(env):
    """Seconds from a double tap of Alt until the panel has flipped on screen (opened or shut), and
    which way; None when it never does within 30 s."""
    def shown():
        shot = desk.look(env)
        return shot.pixel(*desk.OPEN_BODY) != shot.pixel(*desk.BACKGROUND)
    was = shown()
    tapped = time.monotonic()
    desk.double_tap(env, "Alt_L")
    while time.monotonic() - tapped < 30:
        if shown() != was:
            return time.monotonic() - tapped, "open" if not was else "shut"
        time.sleep(0.01)
    return None, "open" if not was else "shut"


def toggles(env, count, figures, label):
    for i in range(count):
        for _ in range(2):
            took, way = toggle(env)
            figures.append(("%s %s %d" % (label, way, i + 1), took, None))
            if way == "open" and took is not None:
                desk.wait_opened(env, time.monotonic() + 3)
            else:
                time.sleep(0.6)


def one_run(app, options, logs, tag):
    """Figures of one build: [(name, seconds or None, note)], with the worst ping last."""
    figures = []
    started = []
    home = tempfile.mkdtemp(prefix="agent-pings-", dir=options.scratch)
    try:
        env = desk.app_env(home)
        start_display(started, env, options.displays)
        desk.write_defaults(home, {"tool": "pencil"})
        sheets = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets")
        first = None
        if options.sheets:
            shutil.copytree(options.sheets, sheets, dirs_exist_ok=True)
            files = laid_in(options.sheets)
            first = sheet_id(os.path.join(options.sheets, files[0])) if files else None
        before = sheet_files(sheets)
        desk.APP = app
        log = open(os.path.join(logs, tag + ".log"), "w")
        t0 = time.monotonic()
        proc = desk.launch(started, env, stdout=log, stderr=subprocess.STDOUT)
        path = desk.agent_socket(env)
        desk.check(desk.until(lambda: os.path.exists(path), 120), "the agent socket is there")
        figures.append(("start (windows and socket)", time.monotonic() - t0, None))
        method, params = options.ping_method()
        pinger = Pinger(path, options.ping, method, params)
        pinger.start()
        # What the start left to do (a big sheet read, its handwriting) settles first.
        settled = desk.until(lambda: pinger.quiet_since(2.0, 0.1), 300)
        figures.append(("settled (pings under 0.1 s for 2 s)", time.monotonic() - t0 if settled else None, None))
        caller = Connection(path)
        during = None
        if options.toggles_during:
            during = threading.Thread(target=toggles, args=(env, options.toggles_during, figures, "panel during calls"),
                                      daemon=True)
        n = 0
        calls_ended = None
        for text in options.call:
            label, name, args = parse_call(text, first)
            n += 1
            if during and n == 1:
                during.start()
            start = time.monotonic()
            caller.send(n, "tools/call", {"name": name, "arguments": args})
            while True:
                answer = caller.answer()
                if answer is None or answer.get("id") == n:
                    break
            end = time.monotonic()
            calls_ended = end
            worst = max(pinger.waits(start, end), default=0)
            if answer is None:
                note = "connection closed"
            else:
                result = answer.get("result", {})
                size = len(json.dumps(answer))
                note = "%s, %s answer; worst ping meanwhile %.2f s" % (
                    "ERROR" if "error" in answer or result.get("isError") else "ok", bytes_text(size), worst)
                if "error" in answer or result.get("isError"):
                    note += ": " + json.dumps(answer)[:300]
            figures.append(("call " + label, end - start, note))
        if during:
            during.join()
        if options.toggles:
            toggles(env, options.toggles, figures, "panel")
        # The saves land: the sheet files stand still for a while.
        if options.call:
            last, since, change = sheet_files(sheets), time.monotonic(), None
            deadline = time.monotonic() + 600
            while time.monotonic() < deadline:
                time.sleep(0.1)
                now = sheet_files(sheets)
                if now != last:
                    last, since, change = now, time.monotonic(), time.monotonic()
                elif time.monotonic() - since >= options.still:
                    break
            after = last
            if change is not None and calls_ended is not None:
                figures.append(("last sheet file change after the calls", change - calls_ended, None))
            for rel in sorted(set(before) | set(after)):
                was = before.get(rel, (None,))[0]
                now = after.get(rel, (None,))[0]
                if was != now or rel in after and before.get(rel) != after.get(rel):
                    figures.append(("sheet " + rel, None, "%s -> %s" % (bytes_text(was), bytes_text(now))))
        pinger.stop()
        waits = pinger.waits()
        figures.append(("pings: %d, median %.3f s" % (len(waits), statistics.median(waits) if waits else 0),
                        None, None))
        figures.append(("worst ping", max(waits, default=None), None))
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            pass
        caller.close()
        log.close()
    finally:
        for p in reversed(started):
            if p.poll() is None:
                desk.stop(p)
        # desk keeps one connection per display name: the next run's server may take the number.
        held = desk._connections.pop(env.get("DISPLAY") if "env" in locals() else None, None)
        if held:
            desk._library().xcb_disconnect(ctypes.c_void_p(held[0]))
        if not options.keep:
            shutil.rmtree(home, ignore_errors=True)
    return figures


def bytes_text(n):
    if n is None:
        return "none"
    return "%.2f MB" % (n / 1e6) if n >= 1e5 else "%d B" % n


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("apps", nargs="+", help="the builds to time, each in a run of its own")
    parser.add_argument("--sheets", help="a folder of sheet folders to lay into each run's workspace")
    parser.add_argument("--call", action="append", default=[], help="a timed MCP call, in order (see above)")
    parser.add_argument("--ping", type=float, default=0.2, help="seconds between pings (0.2)")
    parser.add_argument("--ping-call", default="tools/list",
                        help="what a ping asks: tools/list (the default), ping, or a tool's name")
    parser.add_argument("--toggles", type=int, default=0, help="panel openings and shuttings after the calls")
    parser.add_argument("--toggles-during", type=int, default=0, help="panel openings and shuttings during the calls")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each build, taking turns (1)")
    parser.add_argument("--still", type=float, default=3.0, help="seconds the sheet files stand still once saved (3)")
    parser.add_argument("--displays", default="", help="display numbers to use, such as 360-379 (any free)")
    parser.add_argument("--scratch", default=None, help="where the homes and logs go (a temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep each run's home")
    options = parser.parse_args()
    if options.displays:
        low, _, high = options.displays.partition("-")
        options.displays = list(range(int(low), int(high or low) + 1))
    else:
        options.displays = []

    def ping_method():
        if options.ping_call in ("tools/list", "ping"):
            return options.ping_call, None
        return "tools/call", {"name": options.ping_call, "arguments": {}}
    options.ping_method = ping_method
    missing = [t for t in ("Xvfb", "xcompmgr", "dbus-daemon", "xdotool", "xprop") if not shutil.which(t)]
    if missing:
        raise SystemExit("missing " + " ".join(missing))
    if options.scratch:
        os.makedirs(options.scratch, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="agent-pings-logs-", dir=options.scratch)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    print("load: " + open("/proc/loadavg").read().strip() + "; logs in " + logs, flush=True)

    results = {}  # app -> [figures of each round]
    for r in range(options.rounds):
        order = options.apps if r % 2 == 0 else list(reversed(options.apps))
        for i, app in enumerate(order):
            tag = "%s-round%d" % (re.sub(r"[^A-Za-z0-9]+", "_", app).strip("_")[-40:], r + 1)
            print("== %s (round %d)" % (app, r + 1), flush=True)
            figures = one_run(app, options, logs, tag)
            for name, seconds, note in figures:
                print("  %-46s %9s  %s" % (name, "%.3f s" % seconds if seconds is not None else "", note or ""),
                      flush=True)
            results.setdefault(app, []).append(figures)
    print("load: " + open("/proc/loadavg").read().strip())
    if len(options.apps) > 1 or options.rounds > 1:
        print("== side by side (seconds; each round)")
        names = []
        for runs in results.values():
            for figures in runs:
                for name, seconds, _ in figures:
                    if seconds is not None and name not in names:
                        names.append(name)
        heads = ["#%d %s" % (i + 1, os.path.relpath(a)[-30:]) for i, a in enumerate(options.apps)]
        print("  %-46s %s" % ("", "   ".join("%-30s" % h for h in heads)))
        for name in names:
            cells = []
            for app in options.apps:
                values = [next((s for n, s, _ in figures if n == name and s is not None), None) for figures in results[app]]
                cells.append("%-30s" % " ".join("%.3f" % v if v is not None else "-" for v in values))
            print("  %-46s %s" % (name, "   ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
