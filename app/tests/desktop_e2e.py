#!/usr/bin/python3
"""End-to-end checks of the application on a display of its own: Xvfb with xcompmgr and a
private session bus. Every process started here is stopped at the end, whatever happens."""
import base64
import ctypes
import ctypes.util
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zlib

# Checks of their own import these helpers with other arguments.
APP = sys.argv[1] if len(sys.argv) > 1 else ""
GRAB_KEY = sys.argv[2] if len(sys.argv) > 2 else ""
TOOLS = ["Xvfb", "xcompmgr", "dbus-daemon", "xdotool", "xprop", "import", "convert"]
OPEN_BODY = (1400, 566)  # the open case's cloth in its frame (1340, 321, 100, 258) on 1440 × 900, outside the shut one
BACKGROUND = (700, 450)
SKIP = 77
# How long an X tool (xdotool, xprop, xclip) may take to answer: a guard against a hang only. Beside
# other checks on busy cores, a search over a display where the application is still making its
# windows took over five seconds.
TOOL_SECONDS = 60
# The least any wait for a state waits before it fails. An answer ends a wait at once, so only a
# failing check spends it; beside other checks on busy cores with memory nearly full, single cases
# ran 150-176 s and waits of 10-60 s ran out before the application got to them.
WAIT_SECONDS = 240
# What would bring a desktop's platform theme (its icon theme, fonts and colours) into the application.
DESKTOP_LOOK = ["QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                "GNOME_DESKTOP_SESSION_ID"]


def main():
    return in_session("vova-e2e-", run)


def in_session(prefix, body, needs=()):
    """Runs body(started, home) in a fresh home folder; stops what it started and removes the folder.
    Skipped when a tool, of the shared ones or those the check `needs`, is missing."""
    missing = [t for t in TOOLS + list(needs) if not shutil.which(t)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIP
    started = []
    home = tempfile.mkdtemp(prefix=prefix)
    # Stopped from outside (a ceiling, a hand), the check still stops what it started: a display
    # or application left behind holds the runner's output open.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        return body(started, home)
    finally:
        for p in reversed(started):
            if p.poll() is None:
                stop(p)
        shutil.rmtree(home, ignore_errors=True)


def stop(process):
    """Kills a process; a display server is asked to end first, so it removes its lock and socket
    instead of leaving them to make its number look taken."""
    if process.args[0] == "Xvfb":
        forget_display(process.args[1])
        process.terminate()
        try:
            process.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            pass
    process.kill()
    process.wait()


def app_env(home):
    """The application's environment: its own home, XDG folders and X platform."""
    env = dict(os.environ)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    # The display is an X server of the check's own, whatever session runs the check.
    env["XDG_SESSION_TYPE"] = "x11"
    # Only the application's fonts and its own symbols, without the desktop's theme and its icons,
    # so screenshots match their goldens on any machine.
    env["FONTCONFIG_FILE"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts.conf")
    for name in DESKTOP_LOOK:
        env.pop(name, None)
    # Font configuration's caches live as long as the process; a sanitised build must not call them leaks.
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    # libxkbcommon-x11 hands strndup a name that is not NUL-terminated but bounded by its length,
    # which strict string checks take for an overflow.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "strict_string_checks=0"]))
    return env


def write_defaults(home, values):
    """The defaults file: `values` over one chosen workspace, the default folder, so the start
    needs no folder chosen by hand."""
    folder = os.path.join(home, "data", "Vovadavare", "Zazez")
    os.makedirs(folder, exist_ok=True)
    ident = str(uuid.uuid5(uuid.NAMESPACE_URL, folder)).upper()
    record = [{"id": ident, "name": "Zazez", "bookmark": base64.b64encode(folder.encode()).decode()}]
    listed = base64.b64encode(json.dumps(record).encode()).decode()
    config = os.path.join(home, "config", "Vovadavare")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump(dict({"workspaces": {"bytes": listed}, "currentWorkspace": ident, "welcomeSeen": True}, **values), f)
    return ident


def agent_socket(env):
    """The agent socket of the session: in its runtime folder ($XDG_RUNTIME_DIR, else the user's in
    /run/user) when that is private, else in the home's cache; named after the display."""
    def private(folder):
        info = os.lstat(folder) if folder and os.path.isabs(folder) and os.path.lexists(folder) else None
        return info is not None and stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() and \
            info.st_mode & 0o777 == 0o700
    folder = next((f for f in (env.get("XDG_RUNTIME_DIR"), "/run/user/%d" % os.getuid()) if private(f)),
                  os.path.join(env["HOME"], ".cache", "Vovadavare Agent"))
    host, _, number = env.get("DISPLAY", "").rpartition(":")
    number = number.split(".")[0]
    tag = re.sub(r"[^A-Za-z0-9._-]", "_", number if host in ("", "unix") else host + "-" + number) if _ else ""
    return os.path.join(folder, "zazez-mcp" + ("-" + tag if tag else "") + ".sock")


def start_session(started, env, screen="1440x900x24"):
    """A display with a compositor and a private session bus, named in env."""
    env["DISPLAY"] = start_display(started, env, screen)
    started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
    start_bus(started, env)


def start_bus(started, env, stderr=None):
    """A private session bus, named in env; what it starts writes to `stderr`."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, stderr=stderr, text=True)
    started.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()


def run(started, home):
    env = app_env(home)
    # The --mcp relay needs no display and no bus; a service manager of the machine's on the PATH
    # could name a display.
    bare = {k: v for k, v in env.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    bare["PATH"] = home
    relay = subprocess.run([APP, "--mcp"], env=bare, timeout=60, capture_output=True, text=True)
    check(relay.returncode == 1 and relay.stdout == "" and relay.stderr.startswith("Vovadavare: couldn't reach the app")
          and relay.stderr.endswith(", and try again.\n") and relay.stderr.count("\n") == 1,
          "--mcp with no app that can start says so on one line and exits 1", relay.stderr)
    start_session(started, env)

    # SIGTERM while the first launch shows the welcome: exit 0 within 5 s.
    asking = subprocess.Popen([APP], env=env, text=True)
    started.append(asking)
    check(until(lambda: len(welcome_windows(env)) > 0), "the first launch shows the welcome")
    time.sleep(0.5)
    t = time.monotonic()
    asking.send_signal(signal.SIGTERM)
    check(asking.wait(timeout=10) == 0, "SIGTERM while asking for a folder exits 0")
    check(time.monotonic() - t < 5, "SIGTERM while asking for a folder exits within 5 s")

    write_defaults(home, {})

    app = launch(started, env)
    # Qt's own helper windows carry the application's name too; the panels are its tool windows.
    panels = [w for w in windows(env) if "_NET_WM_WINDOW_TYPE_UTILITY" in xprop(env, w, "_NET_WM_WINDOW_TYPE")]
    check(len(panels) >= 19, "the panels are made", str(len(panels)))
    for wid in panels:
        props = xprop(env, wid, "_NET_WM_DESKTOP", "_NET_WM_STATE", "WM_HINTS")
        check("_NET_WM_DESKTOP(CARDINAL) = 4294967295" in props, "panel on every desktop", props)
        for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            check(state in props, "panel " + state, props)
        check("accepts input or input focus: False" in props, "panel takes no focus on a click", props)

    check(not is_open(env, home, "closed", False), "starts closed")
    double_tap(env, "Alt_L")
    check(is_open(env, home, "open", True), "a double tap of Alt opens the panel")
    double_tap(env, "Alt_L")
    check(not is_open(env, home, "closed-again", False), "tapping twice again closes it")
    xdo(env, "keydown", "Alt_L")
    time.sleep(0.5)
    xdo(env, "keyup", "Alt_L")
    check(not is_open(env, home, "held", False), "a held Alt does nothing")
    for _ in range(2):
        xdo(env, "keydown", "Alt_L", "keydown", "Shift_L", "keyup", "Shift_L", "keyup", "Alt_L")
        time.sleep(0.05)
    check(not is_open(env, home, "alt-shift", False), "Alt+Shift does nothing")

    # A second launch hands over and leaves at once, touching nothing.
    data = os.path.join(home, "data", "Vovadavare")
    os.makedirs(os.path.join(data, "Scratch", "Loose"), exist_ok=True)
    t = time.monotonic()
    check(subprocess.run([APP], env=env, timeout=30).returncode == 0, "a second launch exits 0")
    check(time.monotonic() - t < 10, "a second launch exits at once")
    check(os.path.isdir(os.path.join(data, "Scratch", "Loose")), "a second launch leaves Scratch/Loose alone")
    check(app.poll() is None, "the first keeps running")

    # SIGTERM with a clean canvas: exit 0 within 5 s, no file written.
    before = snapshot(data)
    t = time.monotonic()
    app.send_signal(signal.SIGTERM)
    check(app.wait(timeout=6) == 0, "SIGTERM exits 0")
    check(time.monotonic() - t < 5, "SIGTERM exits within 5 s")
    check(snapshot(data) == before, "quitting with a clean canvas changes no file")

    # Alt+Space as the open key.
    write_defaults(home, {"openKey": "optionSpace"})
    app = launch(started, env)
    xdo(env, "key", "alt+space")
    check(is_open(env, home, "alt-space", True), "Alt+Space opens the panel")
    quit_by_menu(env, app)

    # Taken while another client holds it.
    holder = subprocess.Popen([GRAB_KEY], env=env, stdout=subprocess.PIPE, text=True)
    started.append(holder)
    check(holder.stdout.readline().strip() == "held", "another client holds Alt+Space")
    # The open key's reports are quiet unless asked for.
    app = launch(started, dict(env, QT_LOGGING_RULES="vovadavare.keys.info=true"), stderr=subprocess.PIPE)
    xdo(env, "key", "alt+space")
    check(not is_open(env, home, "alt-space-taken", False), "Alt+Space held elsewhere does not open the panel")
    app.send_signal(signal.SIGTERM)
    _, err = app.communicate(timeout=30)
    check("open key taken by another application" in err, "the open key shows as taken", err)
    print("all end-to-end checks passed")
    return 0


def start_display(started, env, screen="1440x900x24", options=()):
    """A display of our own, numbered away from the usual ones and ready to take clients. Xvfb names
    its display on a pipe only once it holds the display's lock and listens, so a check never takes
    another's server for its own when two start on one number at once. It keeps running as it is when
    its last client leaves: a server that resets then refuses the next application for a moment,
    which on a busy machine is long enough to fail its start."""
    for number in random.sample(range(80, 400), 40):
        if display_taken(number):
            continue
        ready, told = os.pipe()
        try:
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(told), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset", *options], stderr=subprocess.DEVNULL, start_new_session=True,
                                    pass_fds=(told,))
        finally:
            os.close(told)
        started.append(xvfb)
        with os.fdopen(ready) as pipe:
            # Empty when Xvfb gave up (the number was taken meanwhile); a slow start is waited for.
            if select.select([pipe], [], [], 30)[0] and pipe.readline().strip() == str(number):
                return f":{number}"
        stop(xvfb)
    raise SystemExit("FAILED: no display could be started")


def display_taken(number):
    """Whether a live server holds the display. Killed servers leave their lock and socket behind, and
    Xvfb takes over a lock whose process is gone, so a lock counts only while its process lives and
    a socket only while a server answers on it."""
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            pid = int(f.read().strip())
    except FileNotFoundError:
        return answers(f"/tmp/.X11-unix/X{number}") or answers(f"\0/tmp/.X11-unix/X{number}")
    except (OSError, ValueError):
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def answers(address):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(address)
            return True
        except OSError:
            return False


def launch(started, env, **pipes):
    app = subprocess.Popen([APP], env=env, text=True, **pipes)
    started.append(app)
    # A sanitised build on a busy machine starts slowly; each look is a search of the display, which
    # is itself busy with the starting application, so the looks thin out.
    made = until(lambda: len(windows(env)) >= 20 or app.poll() is not None)
    check(made and app.poll() is None, "the application starts and makes its windows",
          f"{len(windows(env))} windows; exit status {app.poll()}; {made or ''}")
    time.sleep(0.5)
    return app


def app_frames(env):
    """The frames of the application's viewable windows."""
    return shown_frames(env, {int(w) for w in windows(env)})


def welcome_windows(env):
    out = subprocess.run(["xdotool", "search", "--name", "^Welcome to Vovadavare$"], env=env, capture_output=True,
                         text=True, timeout=TOOL_SECONDS).stdout
    return out.split()


def shown_named(env, title):
    """The shown windows titled `title`."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)], env=env,
                          capture_output=True, text=True, timeout=TOOL_SECONDS).stdout.split()


def windows(env):
    out = subprocess.run(["xdotool", "search", "--name", "^Vovadavare$"], env=env, capture_output=True, text=True,
                         timeout=TOOL_SECONDS).stdout
    return out.split()


def open_menu(env, x, y):
    """Right-clicks at (x, y) and waits for the menu: a top window shown that was not before. It takes
    keys once it shows, however long a busy machine takes to show it."""
    before = {w for w, _ in shown_windows(env)}
    xdo(env, "mousemove", str(x), str(y), "click", "3")
    check(until(lambda: any(w not in before for w, _ in shown_windows(env))), "the menu shows")
    time.sleep(0.2)  # the keyboard's grab follows the window's showing


def quit_by_menu(env, app):
    """Quits through the panel menu: its last item, reached from the top by wrapping upwards."""
    open_menu(env, 1430, 450)
    xdo(env, "key", "Up", "Return")
    check(exit_code(app) == 0, "quitting by the menu exits 0")


def focused(env):
    """The window holding the keyboard, or None."""
    out = subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True, text=True,
                         timeout=TOOL_SECONDS).stdout
    return int(out) if out.strip().isdigit() else None


def takes_keyboard(env, window, what):
    """Waits until `window` holds the keyboard: a window takes it once X has mapped it, which on a
    busy machine comes after it shows, and keys sent before then reach another."""
    check(until(lambda: focused(env) == int(window)), what + " takes the keyboard",
          f"the keyboard at {focused(env)}, {what} is {window}")


def xprop(env, wid, *names):
    return subprocess.run(["xprop", "-id", wid, *names], env=env, capture_output=True, text=True,
                          timeout=TOOL_SECONDS).stdout


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=TOOL_SECONDS)


def exit_code(process):
    """The exit code of an application told to quit, waited for as long as any wait: a sanitised build
    on a busy machine writes its files and looks through its heap for leaks before it ends, which on
    two loaded cores took more than 30 s. None when it has not ended by then."""
    try:
        return process.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        return None


def double_tap(env, key):
    xdo(env, "keydown", key, "keyup", key, "sleep", "0.08", "keydown", key, "keyup", key)


def is_open(env, home, name, want=None):
    """Whether the panel is open. Given the state a check expects, looks until the panel shows it
    (on a busy machine the slide can end late) and then until the screen is still. A check that
    expects it shut gives the panel a moment first, since shut is also how it looks before it
    reacts to anything."""
    if want is not True:
        time.sleep(0.8)  # the slide takes about 0.27 s
    end = deadline()
    while True:
        shot = look(env)
        # Open, the body covers a spot that shows the screen's background while it is shut.
        state = shot.pixel(*OPEN_BODY) != shot.pixel(*BACKGROUND)
        if want is None or state == want or time.monotonic() > end:
            keep(shot, home, "e2e-" + name)
            # The body covers the spot before the slide ends, and the panel takes input only then.
            # The stillness is looked for a while only: a caret or a swinging charm may never rest.
            if state and want:
                wait_opened(env, time.monotonic() + 15)
            return state
        time.sleep(0.05)


def wait_opened(env, deadline, still=1.0):
    """Waits until the slide has ended: the sheet's window, shown only then, covers the screen,
    and for `still` seconds no window has moved and the screen left of the case (the keychain
    beside it never stops swinging) has shown the same pixels, so the sheet is drawn. The sheet's
    window is waited for as long as any wait; the stillness only until `deadline`, or for a
    moment after the window shows."""
    screen = _connect(env)[3:]
    until(lambda: any(f[2:] == screen for f in shown_frames(env)))
    deadline = max(deadline, time.monotonic() + 2 * still)
    last, since = None, 0
    while time.monotonic() < deadline:
        now = (look(env).rows(0, OPEN_BODY[0] - 200), sorted(shown_frames(env)))
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            return
        time.sleep(0.05)


class Shot:
    """The screen's pixels at one moment, as X hands them over (32 bits a pixel, blue first)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data
        self.stride = len(data) // height

    def rows(self, left, right):
        """The pixels from x = left up to right, every row."""
        return b"".join(self.data[y * self.stride + 4 * left:y * self.stride + 4 * right]
                        for y in range(self.height))

    def pixel(self, x, y):
        """The colour at (x, y) as (r, g, b), or None off the screen."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        at = y * self.stride + 4 * x
        b, g, r = self.data[at:at + 3]
        return r, g, b

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            row = self.data[y * self.stride:y * self.stride + 4 * self.width]
            rgb = bytearray(3 * self.width)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows += b"\0" + rgb

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1)) +
                chunk(b"IEND", b""))


def crop(shot, x, y, w, h):
    """The part of a look in the rectangle (x, y, w, h)."""
    return Shot(w, h, b"".join(shot.data[row * shot.stride + 4 * x:row * shot.stride + 4 * (x + w)]
                               for row in range(y, y + h)))


def golden_strays(part, name):
    """The share of the part's pixels with a channel more than 40 away from goldens/screen/<name>.png,
    1 when the sizes differ; with VOVA_UPDATE_GOLDENS set, writes the golden instead and answers 0."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens", "screen", name + ".png")
    if os.environ.get("VOVA_UPDATE_GOLDENS"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(part.png())
        return 0
    with open(path, "rb") as f:
        data = f.read()
    # Written by Shot.png: 8-bit RGB rows, each with filter 0.
    at, packed, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    if (width, height) != (part.width, part.height):
        return 1
    rows = zlib.decompress(packed)
    stride = 1 + 3 * width
    strays = 0
    for y in range(height):
        golden = rows[y * stride + 1:(y + 1) * stride]
        seen = part.data[y * part.stride:y * part.stride + 4 * width]
        for x in range(width):
            b, g, r = seen[4 * x:4 * x + 3]
            want = golden[3 * x:3 * x + 3]
            strays += max(abs(r - want[0]), abs(g - want[1]), abs(b - want[2])) > 40
    return strays / (width * height)


def keep(shot, home, name):
    """Writes the look as a picture when VOVA_E2E_SHOTS names a folder for them, to see what a
    failing check saw."""
    folder = os.environ.get("VOVA_E2E_SHOTS")
    if folder:
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(shot.png())


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class _Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32), ("colormap", ctypes.c_uint32), ("white", ctypes.c_uint32),
                ("black", ctypes.c_uint32), ("input_masks", ctypes.c_uint32), ("width", ctypes.c_uint16),
                ("height", ctypes.c_uint16)]


class _Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class _Attributes(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("backing_store", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("visual", ctypes.c_uint32), ("klass", ctypes.c_uint16),
                ("bit_gravity", ctypes.c_uint8), ("win_gravity", ctypes.c_uint8), ("backing_planes", ctypes.c_uint32),
                ("backing_pixel", ctypes.c_uint32), ("save_under", ctypes.c_uint8),
                ("map_is_installed", ctypes.c_uint8), ("map_state", ctypes.c_uint8)]


class _Geometry(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("depth", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("root", ctypes.c_uint32), ("x", ctypes.c_int16), ("y", ctypes.c_int16),
                ("width", ctypes.c_uint16), ("height", ctypes.c_uint16)]


_xcb = None
_connections = {}


def _library():
    global _xcb
    if _xcb is None:
        lib = ctypes.CDLL(ctypes.util.find_library("xcb"))
        lib.xcb_connect.restype = ctypes.c_void_p
        lib.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        lib.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
        lib.xcb_disconnect.argtypes = [ctypes.c_void_p]
        lib.xcb_get_setup.restype = ctypes.c_void_p
        lib.xcb_get_setup.argtypes = [ctypes.c_void_p]
        lib.xcb_setup_roots_iterator.restype = _ScreenIterator
        lib.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        lib.xcb_get_image.restype = _Cookie
        lib.xcb_get_image.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16,
                                      ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32]
        lib.xcb_get_image_reply.restype = ctypes.c_void_p
        lib.xcb_get_image_reply.argtypes = [ctypes.c_void_p, _Cookie, ctypes.c_void_p]
        lib.xcb_get_image_data.restype = ctypes.c_void_p
        lib.xcb_get_image_data.argtypes = [ctypes.c_void_p]
        lib.xcb_get_image_data_length.restype = ctypes.c_int
        lib.xcb_get_image_data_length.argtypes = [ctypes.c_void_p]
        for request in ("query_tree", "get_window_attributes", "get_geometry"):
            getattr(lib, "xcb_" + request).restype = _Cookie
            getattr(lib, "xcb_" + request).argtypes = [ctypes.c_void_p, ctypes.c_uint32]
            getattr(lib, "xcb_" + request + "_reply").restype = ctypes.c_void_p
            getattr(lib, "xcb_" + request + "_reply").argtypes = [ctypes.c_void_p, _Cookie, ctypes.c_void_p]
        lib.xcb_query_tree_children.restype = ctypes.POINTER(ctypes.c_uint32)
        lib.xcb_query_tree_children.argtypes = [ctypes.c_void_p]
        lib.xcb_query_tree_children_length.argtypes = [ctypes.c_void_p]
        lib.free = ctypes.CDLL(None).free
        lib.free.argtypes = [ctypes.c_void_p]
        _xcb = lib
    return _xcb


def forget_display(display):
    """Drops our connection to a display that is ending: a later server may take its number, and a
    request over the old connection would get no answer."""
    known = _connections.pop(display, None)
    if known:
        _library().xcb_disconnect(known[0])


def _connect(env):
    lib = _library()
    display = env["DISPLAY"]
    if display not in _connections:
        connection = lib.xcb_connect(display.encode(), None)
        if not connection or lib.xcb_connection_has_error(connection):
            raise SystemExit("FAILED: no connection to the display " + display)
        screen = _Screen.from_address(lib.xcb_setup_roots_iterator(lib.xcb_get_setup(connection)).data)
        _connections[display] = (connection, screen.root, screen.width, screen.height)
    return (lib,) + _connections[display]


def _reply(lib, connection, request, *args):
    reply = getattr(lib, "xcb_" + request + "_reply")(connection, getattr(lib, "xcb_" + request)(connection, *args),
                                                      None)
    if not reply:
        raise SystemExit("FAILED: the display gave no answer to " + request)
    return reply


def shown_frames(env, among=None):
    """The frames (x, y, w, h) of the screen's viewable top windows, from the server itself; only
    of the windows in `among` when given."""
    return [frame for _, frame in shown_windows(env, among)]


def shown_windows(env, among=None):
    """The screen's viewable top windows (of those in `among`, when given) and their frames."""
    lib, connection, root, _, _ = _connect(env)
    tree = _reply(lib, connection, "query_tree", root)
    try:
        children = lib.xcb_query_tree_children(tree)[:lib.xcb_query_tree_children_length(tree)]
    finally:
        lib.free(tree)
    frames = []
    for window in children:
        if among is not None and window not in among:
            continue
        attributes = lib.xcb_get_window_attributes_reply(connection,
                                                         lib.xcb_get_window_attributes(connection, window), None)
        if not attributes:
            continue  # gone meanwhile
        viewable = _Attributes.from_address(attributes).map_state == 2
        lib.free(attributes)
        geometry = lib.xcb_get_geometry_reply(connection, lib.xcb_get_geometry(connection, window), None)
        if not geometry:
            continue
        g = _Geometry.from_address(geometry)
        if viewable:
            frames.append((window, (g.x, g.y, g.width, g.height)))
        lib.free(geometry)
    return frames


def look(env):
    """The whole screen now, read over a connection of our own: a look costs one request rather
    than the start of an image program, which took a second or more on a busy machine."""
    lib, connection, root, width, height = _connect(env)
    reply = _reply(lib, connection, "get_image", 2, root, 0, 0, width, height, 0xFFFFFFFF)
    try:
        data = ctypes.string_at(lib.xcb_get_image_data(reply), lib.xcb_get_image_data_length(reply))
    finally:
        lib.free(reply)
    return Shot(width, height, data)


def deadline(seconds=0):
    """When a wait of `seconds` gives up: never before WAIT_SECONDS from now."""
    return time.monotonic() + max(seconds, WAIT_SECONDS)


class Missed:
    """A wait that ran out: false, and what it waited for and saw last, for the failing check."""

    def __init__(self, seconds, seen):
        self.seconds, self.seen = seconds, seen

    def __bool__(self):
        return False

    def __str__(self):
        seen = "" if self.seen in (False, None) else "; the last answer: " + repr(self.seen)[:2000]
        return f"waited {self.seconds:.0f} s{seen}"


def until(test, seconds=0):
    """Whether `test` holds, asked again and again until WAIT_SECONDS (or `seconds`, when longer)
    have passed: what the display or a file shows, not a guess at how long the application takes
    to show it. A check beside others on busy cores waits its turn for them; an answer ends the
    wait. Running out answers a Missed, which a check names."""
    start = time.monotonic()
    end = deadline(seconds)
    pause = 0.05  # grows, so a long wait does not spend its time taking looks at the screen
    while True:
        seen = test()
        if seen:
            return True
        if time.monotonic() > end:
            return Missed(time.monotonic() - start, seen)
        time.sleep(pause)
        pause = min(pause * 1.5, 0.25)


def snapshot(folder):
    seen = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            seen[p] = os.stat(p).st_mtime_ns
    return seen


def check(ok, what, detail=""):
    if not ok:
        waited = "\n" + str(ok) if isinstance(ok, Missed) else ""
        raise SystemExit("FAILED: " + what + waited + ("\n" + detail if detail else ""))
    print("ok: " + what)


if __name__ == "__main__":
    sys.exit(main())
