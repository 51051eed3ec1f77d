#!/usr/bin/python3
"""What the application weighs on a display of its own (Xvfb, a compositor, a private session bus),
meant for the optimised build: a sanitised build's memory and time say nothing.

  desktop_weight.py APP memory [--sheet N]    resident size closed on an empty workspace, then with
                                              a sheet of N strokes (5,000) closed, open and closed
                                              again; fails over the goals
  desktop_weight.py APP strokes [--sheet N] [--lines M]
                                              CPU time, all threads, of M lines (1,000) drawn with
                                              the real pointer onto a sheet of N strokes (5,000),
                                              and the resident size after: open as the CPU first
                                              rests, open once they are saved and the heap handed
                                              back, and shut at rest

APP is the program, e.g. build/release/app/vovadavare. Each figure is read once the application
has settled: its CPU time still for a few seconds."""
import argparse
import base64
import glob
import json
import math
import os
import random
import signal
import sys
import time
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests"))
import desktop_e2e as desk  # noqa: E402

MIB = 1024 * 1024
EMPTY_GOAL = 120 * MIB
FULL_GOAL = 200 * MIB  # the default sheet's, closed again
# Bytes a stroke of a sheet of 100,000 or more open, over the empty workspace; smaller sheets are
# weighed by the panel's own drawings more than by their strokes.
STROKE_GOAL = 3000
LARGE_SHEET = 100000
SHEET = "5D1E4C2A-7B3F-4E8D-9A6C-1F2E3D4C5B6A"
TICK = os.sysconf("SC_CLK_TCK")
# The shut panel hands back its drawings and free heap 2 s after it comes to rest: a figure of
# the shut panel is read after that.
HAND_BACK = 3.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("what", choices=["memory", "strokes"])
    parser.add_argument("--sheet", type=int, default=5000, help="strokes on the sheet at start")
    parser.add_argument("--lines", type=int, default=1000, help="lines to draw")
    args = parser.parse_args()
    body = memory if args.what == "memory" else strokes
    return desk.in_session("vova-weight-", lambda started, home: body(started, home, args))


def write_sheet(home, count):
    """A sheet of `count` pencil, gel pen and highlighter strokes of 8 to 47 points, made as the
    current sheet of the workspace."""
    ident = desk.write_defaults(home, {})
    settings = base64.b64encode(json.dumps({"currentSheet": SHEET}).encode()).decode()
    desk.write_defaults(home, {"tool": "pencil", "workspace:" + ident: {"bytes": settings}})
    folder = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00")
    os.makedirs(folder)
    rnd = random.Random(5)
    out = []
    for i in range(count):
        x, y, a = rnd.uniform(0, 1400), rnd.uniform(0, 860), rnd.uniform(0, 2 * math.pi)
        points = []
        for _ in range(8 + rnd.randrange(40)):
            a += rnd.uniform(-0.4, 0.4)
            x, y = x + 4 * math.cos(a), y + 4 * math.sin(a)
            points.append([round(x, 2), round(y, 2)])
        out.append({"tool": ["pencil", "gelPen", "highlighter"][i % 3],
                    "color": {"r": 0.2, "g": 0.3, "b": 0.6, "a": 1.0}, "points": points, "size": 1.0,
                    "key": str(uuid.UUID(int=rnd.getrandbits(128), version=4)).upper(), "z": float(i)})
    sheet = {"canvasSize": [1440.0, 900.0], "created": "2026-01-02T10:00:00Z", "id": SHEET, "images": [],
             "modified": "2026-01-02T10:00:00Z", "name": "Full", "strokes": out, "groupParents": [], "pins": [],
             "threads": []}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)
    return os.path.join(folder, "sheet.json")


def cpu(pid):
    """CPU time of the process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def settle(pid, quiet=3.0, limit=120):
    """Waits until the process has spent under 1% of a core over `quiet` seconds."""
    deadline = time.monotonic() + limit
    last, since = cpu(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = cpu(pid)
        if now - last > 0.01 * quiet:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    print(f"  (not settled after {limit} s)")


def resident(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f)
    return {k: int(fields[k].split()[0]) * 1024 for k in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem")}


def mappings(pid):
    """Resident bytes by what is mapped: a file's name, or the kind of anonymous memory."""
    held, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if parts and "-" in parts[0] and not parts[0].endswith(":"):
                name = os.path.basename(parts[5]) if len(parts) > 5 else "anonymous"
            elif parts and parts[0] == "Rss:":
                held[name] = held.get(name, 0) + int(parts[1]) * 1024
    return held


def report(what, pid, goal=None):
    r = resident(pid)
    held = mappings(pid)
    qt = sum(v for k, v in held.items() if k.startswith("libQt6") or k.startswith("libq"))
    print(f"{what}: VmRSS {r['VmRSS'] / MIB:.1f} MiB (anonymous {r['RssAnon'] / MIB:.1f}, files "
          f"{r['RssFile'] / MIB:.1f}, shared {r['RssShmem'] / MIB:.1f}; Qt's libraries and plugins "
          f"{qt / MIB:.1f}; peak {r['VmHWM'] / MIB:.1f})" + (f", goal under {goal / MIB:.0f} MiB" if goal else ""))
    for name, size in sorted(held.items(), key=lambda kv: -kv[1])[:12]:
        print(f"  {size / MIB:7.1f} MiB  {name}")
    return r["VmRSS"], goal is None or r["VmRSS"] < goal


def start(started, env, home):
    app = desk.launch(started, env)
    settle(app.pid)
    time.sleep(HAND_BACK)
    return app


def open_panel(env, home, app):
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "weight-open", True), "a double tap of Alt opens the panel")
    settle(app.pid)


def stop(app):
    app.send_signal(signal.SIGTERM)
    app.wait(timeout=60)


def memory(started, home, args):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {})
    app = start(started, env, home)
    empty, ok = report("closed, empty workspace", app.pid, EMPTY_GOAL)
    stop(app)

    write_sheet(home, args.sheet)
    app = start(started, env, home)
    report(f"closed, sheet of {args.sheet} strokes", app.pid)
    open_panel(env, home, app)
    held, _ = report(f"open, sheet of {args.sheet} strokes", app.pid)
    a_stroke = (held - empty) / max(1, args.sheet)
    large = args.sheet >= LARGE_SHEET
    print(f"open over the empty workspace: {a_stroke / 1000:.2f} KB a stroke" +
          (f", goal under {STROKE_GOAL / 1000:.0f}" if large else ""))
    ok = (not large or a_stroke < STROKE_GOAL) and ok
    desk.double_tap(env, "Alt_L")
    desk.check(not desk.is_open(env, home, "weight-closed", False), "a double tap of Alt closes it")
    settle(app.pid)
    time.sleep(HAND_BACK)
    # The closed goal was set for the default sheet; a larger one is held to its share a stroke.
    goal = FULL_GOAL if args.sheet <= 5000 else None
    ok = report(f"closed again, sheet of {args.sheet} strokes", app.pid, goal)[1] and ok
    stop(app)
    return 0 if ok else 1


def line(rnd):
    """A gentle pen line of 8 points, 12 px apart, clear of the case at the right edge."""
    x, y, a = rnd.uniform(150, 1150), rnd.uniform(150, 750), rnd.uniform(0, 2 * math.pi)
    points = []
    for _ in range(8):
        points.append((round(x), round(y)))
        a += rnd.uniform(-0.2, 0.2)
        x, y = x + 12 * math.cos(a), y + 12 * math.sin(a)
    return points


def saved_count(path):
    """The strokes the sheet.json at `path` holds; none while it does not read (mid-write)."""
    try:
        with open(path) as f:
            return len(json.load(f)["strokes"])
    except (OSError, ValueError, KeyError):
        return None


def strokes(started, home, args):
    env = desk.app_env(home)
    desk.start_session(started, env)
    path = write_sheet(home, args.sheet)
    app = start(started, env, home)
    shut = resident(app.pid)
    open_panel(env, home, app)
    rnd = random.Random(7)
    before, began = cpu(app.pid), time.monotonic()
    for _ in range(args.lines):
        points = line(rnd)
        steps = ["mousemove", str(points[0][0]), str(points[0][1]), "mousedown", "1"]
        for x, y in points[1:]:
            steps += ["sleep", "0.008", "mousemove", str(x), str(y)]
        desk.xdo(env, *steps, "sleep", "0.008", "mouseup", "1", "sleep", "0.02")
    drawn = time.monotonic() - began
    settle(app.pid)
    spent = cpu(app.pid) - before
    r = resident(app.pid)
    # The autosave of a big sheet is paced, so the last lines may still be unsaved when the CPU
    # first rests: the open figure at rest is read once they are saved and the heap handed back.
    saved_by = time.monotonic() + 120
    while saved_count(path) != args.sheet + args.lines and time.monotonic() < saved_by:
        time.sleep(0.5)
    settle(app.pid)
    time.sleep(HAND_BACK)
    settle(app.pid)
    open_rest = resident(app.pid)
    desk.double_tap(env, "Alt_L")
    desk.check(not desk.is_open(env, home, "weight-closed", False), "a double tap of Alt closes it")
    settle(app.pid)
    time.sleep(HAND_BACK)
    rested = resident(app.pid)
    stop(app)
    count = saved_count(path)
    print(f"{args.lines} lines onto a sheet of {args.sheet} strokes: {spent:.2f} s of CPU, "
          f"{1000 * spent / args.lines:.2f} ms a line, drawn in {drawn:.0f} s; {count} strokes saved; "
          f"VmRSS after {r['VmRSS'] / MIB:.1f} MiB open, {open_rest['VmRSS'] / MIB:.1f} MiB open once "
          f"saved and at rest, shut at rest {rested['VmRSS'] / MIB:.1f} MiB "
          f"against {shut['VmRSS'] / MIB:.1f} MiB shut before (grown "
          f"{(rested['VmRSS'] - shut['VmRSS']) / MIB:.1f} MiB), peak {rested['VmHWM'] / MIB:.1f} MiB")
    desk.check(count == args.sheet + args.lines, "every line is saved as a stroke", str(count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
