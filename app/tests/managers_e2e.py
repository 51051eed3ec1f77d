#!/usr/bin/python3
"""The panel on a real X screen (1440 × 900, Xvfb's flat white root) as the desktop around it
changes. First with no window manager while xcompmgr comes and goes: with the panel open, with the
settings window open over it and closed again, and in the middle of a line being drawn on the sheet;
after each change the screen shows no black square (a see-through pixel X could not show) and, once
the settings are closed, no picture of them stays on the sheet. Then under no window manager, twm
and openbox: every window of the panel stays a window of the screen's own, framed by none (twm
frames whatever it manages, whatever its hints say), the keys reach the sheet without a window
being focused by hand, a line drawn with the pen shows on the screen, and the panel shuts again.

    managers_e2e.py <vovadavare>

With VOVA_E2E_SHOTS naming a folder, the looks are kept there."""
import ctypes
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402
import screen_e2e as screen  # noqa: E402

SCREEN = (1440, 900)
SETTINGS = (820, 580)  # the settings window's size
LINE = [(500 + 24 * step, 420 + 8 * step) for step in range(11)]
APP_PID = [0]


def main():
    result = desk.in_session("vova-compositing-e2e-", compositing)
    if result:
        return result
    for manager in ("none", "twm", "openbox"):
        if manager != "none" and not shutil.which(manager):
            print("skipped: missing " + manager)
            return desk.SKIP
        result = desk.in_session("vova-managers-e2e-", lambda started, home: managed(started, home, manager))
        if result:
            return result
    print("the window manager end-to-end checks passed")
    return 0


def start(started, home, manager=None, composited=False):
    env = desk.app_env(home)
    env["DISPLAY"] = desk.start_display(started, env, "%dx%dx24" % SCREEN, ["-wr"])
    # A connection kept from an earlier session's server of the same number is gone with it.
    desk._connections.pop(env["DISPLAY"], None)
    desk.start_bus(started, env)
    if manager:
        wm = subprocess.Popen([manager], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(wm)
        # A manager redirects the root's windows to itself once it runs, and frames them from then on.
        desk.check(desk.until(lambda: managing(env), 30), manager + " runs")
    compositor = compositor_on(started, env) if composited else None
    desk.write_defaults(home, {})
    app = desk.launch(started, env)
    APP_PID[0] = app.pid
    return env, app, compositor


class _Masks(ctypes.Structure):
    _fields_ = desk._Attributes._fields_ + [("override_redirect", ctypes.c_uint8), ("colormap", ctypes.c_uint32),
                                            ("all_event_masks", ctypes.c_uint32)]


def managing(env):
    """Whether a client holds the root's substructure redirection: a window manager."""
    lib, connection, root, _, _ = desk._connect(env)
    reply = desk._reply(lib, connection, "get_window_attributes", root)
    try:
        return bool(_Masks.from_address(reply).all_event_masks & (1 << 20))
    finally:
        lib.free(reply)


def _owner(env, name):
    """The window owning the selection, 0 for none."""
    lib, connection, _, _, _ = desk._connect(env)
    lib.xcb_intern_atom.restype = desk._Cookie
    lib.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
    lib.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32 * 3)
    lib.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, desk._Cookie, ctypes.c_void_p]
    lib.xcb_get_selection_owner.restype = desk._Cookie
    lib.xcb_get_selection_owner.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lib.xcb_get_selection_owner_reply.restype = ctypes.POINTER(ctypes.c_uint32 * 3)
    lib.xcb_get_selection_owner_reply.argtypes = [ctypes.c_void_p, desk._Cookie, ctypes.c_void_p]
    atom = lib.xcb_intern_atom_reply(connection, lib.xcb_intern_atom(connection, 0, len(name), name.encode()), None)
    # Replies: response type, pad, sequence (one word); length; then the atom or the owner.
    value = atom.contents[2]
    lib.free(atom)
    owner = lib.xcb_get_selection_owner_reply(connection, lib.xcb_get_selection_owner(connection, value), None)
    who = owner.contents[2]
    lib.free(owner)
    return who


def compositor_on(started, env):
    compositor = subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL)
    started.append(compositor)
    desk.check(desk.until(lambda: _owner(env, "_NET_WM_CM_S0") != 0, 30), "xcompmgr composites the screen")
    return compositor


def compositor_off(env, compositor):
    compositor.terminate()
    compositor.wait(timeout=30)
    desk.check(desk.until(lambda: _owner(env, "_NET_WM_CM_S0") == 0, 30), "xcompmgr has stopped")


def ours(env):
    out = subprocess.run(["xdotool", "search", "--pid", str(APP_PID[0])], env=env, capture_output=True, text=True,
                         timeout=desk.TOOL_SECONDS).stdout
    return {int(w) for w in out.split()}


def frames(env):
    return [f for _, f in desk.shown_windows(env, ours(env))]


def sheet_shown(env):
    return any(f[2:] == SCREEN for f in frames(env))


def settings_frame(env):
    shown = [f for f in frames(env) if f[2:] == SETTINGS]
    return shown[0] if shown else None


def no_black(env, home, name):
    """No black square on the screen once it has settled."""
    screen.settled(env)
    spot = [None]

    def clean():
        shot = desk.look(env)
        spot[0] = screen.black_square(shot)
        desk.keep(shot, home, name)
        return spot[0] is None
    desk.check(desk.until(clean, 15), name + ": nothing shows black", "black at %s" % (spot[0],))


def no_ghost(env, home, name, where):
    """Where a window of ours stood, the sheet shows the flat desktop again, besides the windows of
    ours that stand there now."""
    screen.settled(env)
    others = []

    def clean():
        others[:] = [f for f in frames(env) if f[2:] != SCREEN]
        shot = desk.look(env)
        desk.keep(shot, home, name)
        return screen.uniform(shot, where, others)
    desk.check(desk.until(clean, 15), name + ": no picture of the closed window stays", str(others))


def open_panel(env, home, name):
    desk.double_tap(env, "Alt_L")
    desk.check(desk.until(lambda: sheet_shown(env), 20), name + ": a double tap of Alt opens the panel")
    desk.wait_opened(env, time.monotonic() + 20)


def within(test, seconds):
    """Whether `test` holds within `seconds`: a probe whose failing is an answer too, tried again
    after, so it does not wait the checks' four minutes."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.1)
    return bool(test())


def shut_panel(env, name):
    # With the tools away the first double tap brings them back, and the next one shuts the panel.
    for _ in range(2):
        desk.double_tap(env, "Alt_L")
        if within(lambda: not sheet_shown(env), 3):
            break
    desk.check(desk.until(lambda: not sheet_shown(env), 20), name + ": a double tap of Alt shuts the panel")


def open_settings(env, name):
    # The keys go to whichever window of ours has the keyboard: the panel takes it as it opens.
    desk.xdo(env, "key", "ctrl+comma")
    desk.check(desk.until(lambda: settings_frame(env) is not None, 30), name + ": Ctrl+, opens the settings")
    frame = settings_frame(env)
    screen.settled(env)
    return frame


def close_settings(env, name):
    desk.xdo(env, "key", "Escape")
    desk.check(desk.until(lambda: settings_frame(env) is None, 30), name + ": Escape closes the settings")


def inked(shot):
    """How many points along the line show ink: far from the white of the desktop."""
    hits = 0
    for (x0, y0), (x1, y1) in zip(LINE, LINE[1:]):
        x, y = (x0 + x1) // 2, (y0 + y1) // 2
        near = [shot.pixel(x + dx, y + dy) for dx in (-2, 0, 2) for dy in (-2, 0, 2)]
        hits += any(p is not None and max(p) < 200 for p in near)
    return hits


def draw(env, between=None):
    """Draws the line with the button held; `between` runs halfway along, the button still down."""
    desk.xdo(env, "mousemove", *map(str, LINE[0]), "sleep", "0.2", "mousedown", "1")
    for i, point in enumerate(LINE[1:], 1):
        time.sleep(0.05)
        desk.xdo(env, "mousemove", *map(str, point))
        if between and i == len(LINE) // 2:
            between()
    time.sleep(0.05)
    desk.xdo(env, "mouseup", "1")


def compositing(started, home):
    """xcompmgr comes and goes with the panel open, with the settings open and during a line."""
    env, app, compositor = start(started, home, composited=True)
    open_panel(env, home, "composited")
    no_black(env, home, "compositor-open")
    for step in range(2):
        # Off, then on again: with the panel open,
        if compositor:
            compositor_off(env, compositor)
            compositor = None
            kind = "compositor-stopped"
        else:
            compositor = compositor_on(started, env)
            kind = "compositor-started"
        no_black(env, home, kind + "-open")
        # Without a compositor the sheet steps aside until its picture of the desktop is taken.
        desk.check(desk.until(lambda: sheet_shown(env)), kind + ": the sheet is there", str(frames(env)))
    # The settings over the open panel, the compositor going while they are up, then closed.
    for going in (True, False):
        kind = "settings-compositor-" + ("stopped" if going else "started")
        frame = open_settings(env, kind)
        if going:
            compositor_off(env, compositor)
            compositor = None
        else:
            compositor = compositor_on(started, env)
        no_black(env, home, kind + "-up")
        close_settings(env, kind)
        no_black(env, home, kind + "-closed")
        no_ghost(env, home, kind + "-closed", frame)
        # Opening and shutting the panel finds the same.
        shut_panel(env, kind)
        no_black(env, home, kind + "-shut")
        open_panel(env, home, kind)
        no_ghost(env, home, kind + "-reopened", frame)
    # The pen in hand, a line half drawn as the compositor goes, and another as it comes.
    desk.xdo(env, "key", "p")
    for going in (True, False):
        kind = "line-compositor-" + ("stopped" if going else "started")
        box = [compositor]

        def change():
            if going:
                compositor_off(env, box[0])
                box[0] = None
            else:
                box[0] = compositor_on(started, env)
        draw(env, change)
        compositor = box[0]
        no_black(env, home, kind)
        # Without a compositor the sheet steps aside until its picture of the desktop is taken.
        desk.check(desk.until(lambda: sheet_shown(env)), kind + ": the sheet is there", str(frames(env)))
    desk.check(desk.until(lambda: inked(desk.look(env)) >= 8, 15), "the lines show on the screen")
    shut_panel(env, "compositing")
    no_black(env, home, "compositing-shut")
    app.terminate()
    desk.check(desk.exit_code(app) == 0, "compositing: SIGTERM exits 0")
    return 0


def managed(started, home, manager):
    """No frame on any window of the panel; keys and clicks reach it as without a manager."""
    name = manager
    env, app, _ = start(started, home, None if manager == "none" else manager)
    shown = {w for w, _ in desk.shown_windows(env, ours(env))}
    desk.check(len(shown) >= 4, name + ": the charm, the case and the tabs show, each a window of the screen's own",
               str(shown))
    desk.keep(desk.look(env), home, "manager-" + name + "-shut")
    open_panel(env, home, name)
    # Every window of ours that shows is a child of the root itself: no manager put a frame round it.
    mine = ours(env)
    framed = [w for w in mine if viewable(env, w) and w not in {x for x, _ in desk.shown_windows(env)}]
    desk.check(not framed, name + ": no window of the open panel has a frame", str(framed))
    desk.keep(desk.look(env), home, "manager-" + name + "-open")
    # P takes up the pen: the key reaches the sheet with no window focused by hand.
    desk.xdo(env, "key", "p")
    time.sleep(0.3)
    draw(env)
    desk.check(desk.until(lambda: inked(desk.look(env)) >= 8, 15), name + ": a line drawn with the pen shows")
    desk.keep(desk.look(env), home, "manager-" + name + "-line")
    # Escape puts the pen away; the panel shuts as before.
    desk.xdo(env, "key", "Escape")
    shut_panel(env, name)
    no_black(env, home, "manager-" + name + "-shut-again")
    app.terminate()
    desk.check(desk.exit_code(app) == 0, name + ": SIGTERM exits 0")
    return 0


def viewable(env, window):
    """Whether the window is mapped and all its ancestors are: it shows, framed or not."""
    lib, connection, _, _, _ = desk._connect(env)
    attributes = lib.xcb_get_window_attributes_reply(connection, lib.xcb_get_window_attributes(connection, window),
                                                     None)
    if not attributes:
        return False
    try:
        return desk._Attributes.from_address(attributes).map_state == 2
    finally:
        lib.free(attributes)


if __name__ == "__main__":
    desk.APP = sys.argv[1]
    sys.exit(main())
