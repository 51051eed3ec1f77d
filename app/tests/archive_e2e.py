#!/usr/bin/python3
"""The archive's drags on the application's own display. With the panel shut, two files dragged
from another program onto the folder tab are copied into Archive/ and the drawer peeks, then goes
within 3 s of the pointer leaving it; the tab opens the drawer, which takes a file dropped on it.
Out of the drawer: a kept card dragged onto the tab or the drawer is refused, and reaches a
drop-target program as its web link; a kept file reaches it as the file, always as a copy. The
drawer's menu removes an entry to the Trash (trash-list shows it) and Put Back brings it back; with
the panel open a kept file dragged from the drawer lands on the sheet.

    archive_e2e.py <app> <grab_key> <drag_source> <drop_target>
"""
import glob
import json
import os
import select
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
from clip_e2e import Source  # noqa: E402

DROP_TARGET = sys.argv[4]
TAB = (60, 58)  # the folder tab at medium size
DRAWER = (340, 440)
LINK = "https://example.com/essay"


def main():
    return desk.in_session("vova-archive-e2e-", run, needs=["trash-list"])


def frame_of(env, size):
    """The frame of the application's one shown window of that size, or None."""
    found = [f for f in desk.app_frames(env) if f[2:] == size]
    return found[0] if len(found) == 1 else None


def middle(frame, dx=None, dy=None):
    x, y, w, h = frame
    return x + (w // 2 if dx is None else dx), y + (h // 2 if dy is None else dy)


def entries(archive):
    return sorted(n for n in os.listdir(archive) if not n.startswith("."))


def drag(env, start, end, steps=12):
    """A drag by the real pointer, with small steps and pauses, as Qt starts one only on motion."""
    desk.xdo(env, "mousemove", str(start[0]), str(start[1]))
    time.sleep(0.3)
    desk.xdo(env, "mousedown", "1")
    for k in range(1, steps + 1):
        time.sleep(0.06)
        desk.xdo(env, "mousemove", str(start[0] + (end[0] - start[0]) * k // steps),
                 str(start[1] + (end[1] - start[1]) * k // steps))
    time.sleep(0.5)
    desk.xdo(env, "mouseup", "1")


def read_line(proc, timeout):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().strip() if ready else ""


def trashed(env, home):
    """What trash-list shows of this check's own files."""
    out = subprocess.run(["trash-list"], env=env, capture_output=True, text=True, timeout=20).stdout
    return [p for p in (line.split(" ", 2)[-1] for line in out.splitlines()) if p.startswith(home)]


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"analyticsOn": True})
    archive = os.path.join(home, "data", "Vovadavare", "Zazez", "Archive")
    card = os.path.join(archive, "Essay.vunkocard")
    os.makedirs(card)
    with open(os.path.join(card, "card.json"), "w") as f:
        json.dump({"images": [{"link": LINK}]}, f)
    files = os.path.join(home, "files")
    os.makedirs(files)
    for name in ("a.txt", "b.txt", "c.txt"):
        with open(os.path.join(files, name), "w") as f:
            f.write(name)

    app = desk.launch(started, env)
    tab = frame_of(env, TAB)
    desk.check(tab is not None, "the folder tab shows at the edge", str(desk.app_frames(env)))

    # Shut: two files onto the tab, taken at the drag source's pace.
    source = Source(started, env, os.path.join(files, "a.txt"), os.path.join(files, "b.txt"))
    desk.check(source.wait(lambda said: "ready" in said), "the drag source shows")
    x, y = middle(tab)
    desk.check(source.drop_at(env, x, y), "the tab accepts the drag", str(source.said))
    desk.check(source.wait(lambda said: "finished 1" in said), "the tab takes the drop as a copy", str(source.said))
    desk.check(desk.until(lambda: entries(archive) == ["Essay.vunkocard", "a.txt", "b.txt"]),
               "both files are kept in Archive/", str(entries(archive)))
    desk.check(os.path.exists(os.path.join(files, "a.txt")), "copied, not moved")
    desk.check(desk.until(lambda: frame_of(env, DRAWER) is not None), "the drawer peeks")
    # Looked for among the windows the application has now, over the check's own connection: a
    # window search starts a program, which on busy cores took longer than the margin allowed here.
    ours = {int(w) for w in desk.windows(env)}
    drawers = lambda: [f for f in desk.shown_frames(env, ours) if f[2:] == DRAWER]  # noqa: E731
    desk.check(len(drawers()) == 1, "the drawer is one of the application's windows")
    desk.xdo(env, "mousemove", "300", "700")
    left = time.monotonic()
    desk.check(desk.until(lambda: not drawers(), 6), "the drawer goes once the pointer leaves")
    desk.check(time.monotonic() - left < 3.5, "within 3 s", f"{time.monotonic() - left:.1f} s")
    source.proc.kill()
    source.proc.wait()

    # A click on the tab opens the drawer, which takes a file dropped on it.
    desk.xdo(env, "mousemove", str(x), str(y), "click", "1")
    desk.check(desk.until(lambda: frame_of(env, DRAWER) is not None), "a click on the tab opens the drawer")
    drawer = frame_of(env, DRAWER)
    source = Source(started, env, os.path.join(files, "c.txt"))
    desk.check(source.wait(lambda said: "ready" in said), "the drag source shows again")
    desk.check(source.drop_at(env, *middle(drawer)), "the open drawer accepts the drag", str(source.said))
    desk.check(source.wait(lambda said: "finished 1" in said), "the drawer takes the drop", str(source.said))
    desk.check(desk.until(lambda: "c.txt" in entries(archive)), "the file is kept", str(entries(archive)))
    source.proc.kill()
    source.proc.wait()

    # Newest first: the card, kept before the start, is the fourth tile, the first of the second row.
    tiles = [middle(drawer, 71 + 99 * (i % 3), 118 + 127 * (i // 3)) for i in range(4)]
    before = entries(archive)
    drag(env, tiles[3], (x, y))
    time.sleep(1)
    drag(env, tiles[3], middle(drawer, 170, 330))
    time.sleep(1)
    desk.check(entries(archive) == before, "a card dragged out is taken back by neither the tab nor the drawer",
               str(entries(archive)))

    target = subprocess.Popen([DROP_TARGET], env=env, stdout=subprocess.PIPE, text=True)
    started.append(target)
    desk.check(read_line(target, 20) == "ready", "the drop target shows")
    time.sleep(1)
    spot = (drawer[0] - 60, 200)  # the drop target, beside the drawer
    drag(env, tiles[3], spot)
    got = read_line(target, 15)
    desk.check(got != "", "the drop target takes the card")
    got = json.loads(got)
    desk.check(got["urls"] == [LINK] and got["copy"] and got["offered"] == 1,
               "a card without a file goes as its web link, a copy", str(got))
    drag(env, tiles[0], spot)
    got = read_line(target, 15)
    desk.check(got != "", "the drop target takes the file")
    got = json.loads(got)
    kept = os.path.join(archive, "c.txt")
    desk.check(got["urls"] == ["file://" + kept] and got["copy"], "a kept file goes as itself, a copy", str(got))
    desk.check(os.path.exists(kept), "and stays in the archive")
    target.kill()
    target.wait()

    # Remove from Archive (the menu's last item), then Put Back on the bar that appears.
    desk.open_menu(env, *tiles[0])
    desk.xdo(env, "key", "Up", "Return")
    desk.check(desk.until(lambda: "c.txt" not in entries(archive)), "Remove takes the entry out of Archive/")
    desk.check(desk.until(lambda: trashed(env, home) == [kept]), "trash-list shows it", str(trashed(env, home)))
    desk.xdo(env, "mousemove", *map(str, middle(drawer, 296, 398)), "click", "1")
    desk.check(desk.until(lambda: "c.txt" in entries(archive)), "Put Back brings it back", str(entries(archive)))
    desk.check(trashed(env, home) == [], "and trash-list shows it no more", str(trashed(env, home)))

    # Onto the sheet: the panel opened, a kept file dragged from the drawer lands on it.
    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "archive-open", True), "a double tap of Alt opens the panel")
    if frame_of(env, DRAWER) is None:
        desk.xdo(env, "mousemove", str(x), str(y), "click", "1")
    desk.check(desk.until(lambda: frame_of(env, DRAWER) == drawer), "the drawer shows over the sheet")
    drag(env, tiles[0], (300, 600))
    time.sleep(1)

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    found = glob.glob(os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "*", "sheet.json"))
    desk.check(len(found) == 1, "one sheet saved", str(found))
    with open(found[0]) as f:
        things = json.load(f).get("images", [])
    desk.check(len(things) == 1 and things[0].get("file"), "the kept file is on the sheet", str(things))
    with open(os.path.join(home, "data", "Vovadavare", "Analytics", "queue.json")) as f:
        events = [json.loads(t) for t in json.load(f)]
    archived = [{k: e["properties"][k] for k in ("count", "on_shelf")} for e in events if e["event"] == "archived"]
    desk.check(archived == [{"count": 2, "on_shelf": False}, {"count": 1, "on_shelf": True}],
               "one archived event a drop: two on the tab, one on the drawer", str(archived))
    print("the archive end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
