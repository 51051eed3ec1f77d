#!/usr/bin/python3
"""The application on a plain X display, as a desktop without a compositing manager has it: the
open sheet shows the desktop picture taken as the panel opened under its ink, never black; with
xcompmgr it shows the live desktop, and starting or stopping xcompmgr while it runs switches
between them. Then, as its own check ("idle" as the third argument), its CPU time over a minute,
read from /proc, open and idle and shut and settled: a process that sleeps when nothing moves. The
idle check mostly waits, so it runs beside the others rather than taking turns with them."""
import ctypes
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

# The colours of a full-screen window beneath the panels, the desktop the sheet lies over.
FIRST, SECOND = (208, 64, 32), (32, 96, 176)
SECONDS = float(os.environ.get("VOVA_CALM_SECONDS", "60"))
CLOSED_MOST, OPEN_MOST = 0.0005, 0.001  # of one core: "0.0%" as shown, and under 0.1%


def main():
    idle = len(sys.argv) > 3 and sys.argv[3] == "idle"
    return desk.in_session("vova-calm-e2e-", run_idle if idle else run)


def start(started, home, idle=False):
    env = desk.app_env(home)
    env["DISPLAY"] = desk.start_display(started, env)
    desk.start_bus(started, env)
    wall = Wall(env)
    wall.paint(FIRST)

    desk.write_defaults(home, {})
    if idle:
        # The presses of the open key, read from its reports (quiet unless asked for).
        env["QT_LOGGING_RULES"] = "vovadavare.keys.info=true"
        app = desk.launch(started, env, stderr=open(os.path.join(home, "app.log"), "w"))
        tap(env, home)
    else:
        app = desk.launch(started, env)
        desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "calm-open", True), "a double tap of Alt opens the panel")
    return env, wall, app


def tap(env, home):
    """A double tap of Alt that the application took for one. Beside other work the two taps can
    reach a starved X server too far apart to count as a double tap; then the application reports
    no press and the taps are sent again."""
    def presses():
        with open(os.path.join(home, "app.log")) as f:
            return sum(1 for line in f if "open key: " in line and line.endswith("\n"))

    before = presses()
    for _ in range(3):
        desk.double_tap(env, "Alt_L")
        # The idle application answers a press at once; 30 s is for a machine that starves it.
        end = time.monotonic() + 30
        while presses() == before and time.monotonic() < end:
            time.sleep(0.1)
        if presses() > before:
            return
    desk.check(False, "the application hears a double tap of Alt", "no press reported after three tries")


def run(started, home):
    env, wall, app = start(started, home)
    spots = desktop_spots(env)
    shot = desk.look(env)
    desk.keep(shot, home, "calm-plain")
    desk.check(shows(shot, FIRST, spots), "without a compositor the sheet shows the desktop beneath",
               mismatch(shot, FIRST, spots))
    desk.check(black_share(shot) < 0.02, "and no black area", str(black_share(shot)))

    wall.paint(SECOND)
    time.sleep(1)
    desk.check(shows(desk.look(env), FIRST, spots), "the picture is the desktop as it was on opening")

    manager = subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL)
    started.append(manager)
    desk.check(desk.until(lambda: shows(desk.look(env), SECOND, spots), 15),
               "with xcompmgr started the sheet shows the live desktop", mismatch(desk.look(env), SECOND, spots))
    wall.paint(FIRST)
    desk.check(desk.until(lambda: shows(desk.look(env), FIRST, spots), 15), "and follows it")
    desk.keep(desk.look(env), home, "calm-composited")

    manager.terminate()
    manager.wait(timeout=10)
    # The sheet steps aside for a moment to take the picture: wait until it is back.
    back = lambda: sheet_shown(env) and shows(desk.look(env), FIRST, spots) and black_share(desk.look(env)) < 0.02  # noqa: E731
    desk.check(desk.until(back, 15) and (time.sleep(0.5) or back()),
               "with xcompmgr gone the sheet shows the desktop again, never black",
               mismatch(desk.look(env), FIRST, spots))
    wall.paint(SECOND)
    time.sleep(1)
    desk.check(shows(desk.look(env), FIRST, spots), "taken once, as the compositor left")
    desk.keep(desk.look(env), home, "calm-plain-again")

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    return 0


def run_idle(started, home):
    env, _, app = start(started, home, idle=True)
    settle(app)
    # The quieter of two minutes, as for the shut app below: a process that wakes on its own
    # does so in both.
    used = cpu_share(app, SECONDS)
    if used >= OPEN_MOST:
        print(f"open and idle, first minute: {100 * used:.3f}% of a core")
        used = min(used, cpu_share(app, SECONDS))
    desk.check(used < OPEN_MOST, "open and idle it uses under 0.1% of a core", f"{100 * used:.3f}%")
    print(f"open and idle: {100 * used:.3f}% of a core over {SECONDS:.0f} s")

    tap(env, home)
    desk.check(not desk.is_open(env, home, "calm-shut", False), "a double tap shuts it")
    # Closing is an event the telemetry queue keeps; the queue is written at its next minute's
    # flush, which belongs to closing rather than to the quiet after it.
    settle(app, quiet=62)
    # A machine busy with other work can charge a sleeping process for a wake now and then,
    # which the next minute does not repeat.
    used = cpu_share(app, SECONDS)
    if used >= CLOSED_MOST:
        print(f"shut and settled, first minute: {100 * used:.3f}% of a core")
        used = min(used, cpu_share(app, SECONDS))
    desk.check(used < CLOSED_MOST, "shut and settled it uses 0.0% of a core", f"{100 * used:.3f}%")
    print(f"shut and settled: {100 * used:.3f}% of a core over {SECONDS:.0f} s")

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    return 0


class Wall:
    """A full-screen window of one colour under everything the application shows."""

    def __init__(self, env):
        lib, self.connection, root, width, height = desk._connect(env)
        self.lib = lib
        for name, args in (("xcb_generate_id", [ctypes.c_void_p]),
                           ("xcb_create_window", [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                                  ctypes.c_int16, ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16,
                                                  ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32,
                                                  ctypes.c_void_p]),
                           ("xcb_change_window_attributes", [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                             ctypes.c_void_p]),
                           ("xcb_clear_area", [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16,
                                               ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16]),
                           ("xcb_map_window", [ctypes.c_void_p, ctypes.c_uint32]),
                           ("xcb_flush", [ctypes.c_void_p])):
            getattr(lib, name).argtypes = args
        lib.xcb_generate_id.restype = ctypes.c_uint32
        self.window = lib.xcb_generate_id(self.connection)
        values = (ctypes.c_uint32 * 2)(0, 1)  # background pixel, override-redirect
        lib.xcb_create_window(self.connection, 0, self.window, root, 0, 0, width, height, 0, 1, 0, 0x2 | 0x200,
                              values)
        lib.xcb_map_window(self.connection, self.window)

    def paint(self, rgb):
        pixel = (ctypes.c_uint32 * 1)(rgb[0] << 16 | rgb[1] << 8 | rgb[2])
        self.lib.xcb_change_window_attributes(self.connection, self.window, 0x2, pixel)
        self.lib.xcb_clear_area(self.connection, 0, self.window, 0, 0, 0, 0)
        self.lib.xcb_flush(self.connection)


def desktop_spots(env):
    """Points of the screen where only the sheet's window lies over the desktop, away from the
    panels."""
    screen = desk._connect(env)[3:]
    panels = [f for f in desk.app_frames(env) if tuple(f[2:]) != tuple(screen)]
    inside = lambda x, y: any(f[0] - 8 <= x < f[0] + f[2] + 8 and f[1] - 8 <= y < f[1] + f[3] + 8  # noqa: E731
                              for f in panels)
    return [(x, y) for x in range(20, screen[0], 97) for y in range(20, screen[1], 89) if not inside(x, y)]


def sheet_shown(env):
    screen = desk._connect(env)[3:]
    return any(tuple(f[2:]) == tuple(screen) for f in desk.app_frames(env))


def shows(shot, colour, spots):
    """Whether the spots show the colour, through the sheet's faint wash."""
    near = lambda seen: seen and all(abs(a - b) <= 0.15 * b + 4 for a, b in zip(seen, colour))  # noqa: E731
    return all(near(shot.pixel(x, y)) for x, y in spots)


def mismatch(shot, colour, spots):
    wrong = [(x, y, shot.pixel(x, y)) for x, y in spots if not shows(shot, colour, [(x, y)])]
    return f"{len(wrong)} of {len(spots)} points are not {colour}, first {wrong[:3]}"


def black_share(shot):
    """The share of the screen that is pure black: see-through pixels on a display that cannot
    show them."""
    black = sum(1 for y in range(0, shot.height, 3) for x in range(0, shot.width, 3) if shot.pixel(x, y) == (0, 0, 0))
    return black / (len(range(0, shot.height, 3)) * len(range(0, shot.width, 3)))


def cpu_seconds(process):
    with open(f"/proc/{process.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(process, seconds):
    start, at = cpu_seconds(process), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(process) - start) / (time.monotonic() - at)


def settle(process, longest=20, quiet=32):
    """Waits until a second goes by without CPU time: the slide, the chain's swing and the saves
    it set off have ended; then past the one flush of Qt's own caches 30 s after the last paint."""
    deadline = time.monotonic() + longest
    while time.monotonic() < deadline and cpu_share(process, 1) > 0:
        pass
    time.sleep(quiet)


if __name__ == "__main__":
    sys.exit(main())
