#!/usr/bin/python3
"""An Obsidian vault linked to the workspace, on the application's own display. A moment after
the start the vault pass writes the sheet's note into the linked folder; Copy Obsidian Link in the
sheet browser's menu leaves its wiki link for xclip. Renamed through the browser's Rename…, the
sheet's note follows, and the question about the two notes of the user's that link it comes up:
Return ("Just Once") rewrites both; renamed again, "Don't Update" writes nothing and stores nothing."""
import base64
import glob
import json
import os
import sys
import time
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
import export_e2e as export  # noqa: E402
from clip_e2e import clip_out  # noqa: E402

STACK = (70, 64)  # the sheet stack at medium size
BROWSER = (320, 430)
TILE = (86, 112)  # the first tile's picture, in the browser


def main():
    return desk.in_session("vova-vaults-e2e-", run, needs=["xclip"])


def stored(records):
    """A list as the defaults keep it: its JSON text, base64."""
    return {"bytes": base64.b64encode(json.dumps(records).encode()).decode()}


def notes(folder):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(folder, "*.md")))


def read(path):
    with open(path) as f:
        return f.read()


def frame_of(env, size):
    found = [f for f in desk.app_frames(env) if f[2:] == size]
    return found[0] if len(found) == 1 else None


def paper_of(stack):
    """A spot on the paper the stack shows of itself at the screen's edge while the panel is open:
    the middle of its window is covered only once the pile has lifted under the pointer, and a
    click there before then falls through to the sheet beneath."""
    return str(stack[0] + stack[2] - 12), str(stack[1] + stack[3] // 2)


def asking(env):
    """Whether the question holds the keyboard: a modal dialog, which takes it."""
    held = export.focused(env)
    return held is not None and "_NET_WM_STATE_MODAL" in desk.xprop(env, str(held), "_NET_WM_STATE")


def tile_menu(env, browser, *keys):
    """Right-clicks the first tile and picks from its menu by keys."""
    desk.open_menu(env, browser[0] + TILE[0], browser[1] + TILE[1])
    desk.xdo(env, "key", *keys)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    vault = os.path.join(home, "vault")
    os.makedirs(os.path.join(vault, ".obsidian"))
    vault_id = str(uuid.uuid5(uuid.NAMESPACE_URL, vault)).upper()
    bookmark = base64.b64encode(vault.encode()).decode()
    ident = desk.write_defaults(home, {})
    link = {"id": str(uuid.uuid4()).upper(), "workspace": ident, "vault": vault_id, "folder": "Sheets", "isOn": True}
    desk.write_defaults(home, {
        "tool": "pencil", "workspace:" + ident: stored({"currentSheet": export.SHEET}),
        "obsidianVaults": stored([{"id": vault_id, "name": "V", "bookmark": bookmark}]),
        "vaultLinks": stored([link])})
    export.write_sheet(home)
    linked = os.path.join(vault, "Sheets")

    app = desk.launch(started, env)
    desk.check(desk.until(lambda: len(notes(linked)) == 1, 20), "the pass writes the sheet's note", str(notes(linked)))
    first = notes(linked)[0][:-3]
    for name in ("One.md", "Two.md"):
        with open(os.path.join(vault, name), "w") as f:
            f.write(f"See [[Sheets/{first}]] for the plan.\n")

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "vaults-open", True), "a double tap of Alt opens the panel")
    stack = frame_of(env, STACK)
    desk.check(stack is not None, "the stack stands at the edge", str(desk.app_frames(env)))
    desk.xdo(env, "mousemove", *paper_of(stack), "click", "1")
    desk.check(desk.until(lambda: frame_of(env, BROWSER) is not None), "a click on the stack opens the browser",
               "stack at %s, windows %s" % (stack, desk.app_frames(env)))
    browser = frame_of(env, BROWSER)

    # Open, Rename…, Duplicate, Export…, Copy Obsidian Link.
    tile_menu(env, browser, "Down", "Down", "Down", "Down", "Down", "Return")
    wiki = []

    def copied():
        wiki[:] = [clip_out(env, "text/plain").decode()]
        return wiki[0].startswith("[[")

    desk.check(desk.until(copied, 10), "Copy Obsidian Link leaves a wiki link", wiki[0] if wiki else "")
    desk.check(first in wiki[0], "to the sheet's note", wiki[0])


    def renamed(name):
        if frame_of(env, BROWSER) is None:
            desk.xdo(env, "mousemove", *paper_of(stack), "click", "1")
            desk.check(desk.until(lambda: frame_of(env, BROWSER) is not None), "the browser opens")
        tile_menu(env, browser, "Down", "Down", "Return")
        time.sleep(1)
        desk.xdo(env, "key", "ctrl+a")
        desk.xdo(env, "type", "--delay", "30", name)
        desk.xdo(env, "key", "Return")
        # A short note stays at the old name, pointing to the new one.
        desk.check(desk.until(lambda: name + ".md" in notes(linked), 20), "the note follows the new name",
                   str(notes(linked)))
        return desk.until(lambda: asking(env), 20)

    desk.check(renamed("Roadmap"), "the question about the user's links comes up")
    desk.xdo(env, "key", "Return")
    for name in ("One.md", "Two.md"):
        desk.check(desk.until(lambda: "[[Sheets/Roadmap]]" in read(os.path.join(vault, name)), 10),
                   "Just Once rewrites " + name, read(os.path.join(vault, name)))

    desk.check(renamed("Later"), "renamed again, the question comes up again")
    # Its third button: the alert has no button for Escape.
    desk.xdo(env, "key", "Tab", "Tab", "space")
    desk.check(desk.until(lambda: not asking(env)), "Don't Update answers it")
    time.sleep(1)  # what a rewrite would have written by now
    for name in ("One.md", "Two.md"):
        desk.check("[[Sheets/Roadmap]]" in read(os.path.join(vault, name)), "Don't Update leaves " + name,
                   read(os.path.join(vault, name)))

    app.send_signal(desk.signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    with open(os.path.join(home, "config", "Vovadavare", "defaults.json")) as f:
        kept = json.load(f).get("vaultLinkUpdates")
    desk.check(kept != "always", "no answer stored to ask no more", str(kept))
    print("the vaults end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
