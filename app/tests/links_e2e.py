#!/usr/bin/env python3
"""Links, hand-off and the panel's edge on the real application: two workspaces on a temporary
home, links opened through org.freedesktop.Application, activities continued and read back through
com.veziviv.vovadavare.Handoff, and the case dragged to the top edge with the pointer."""
import base64
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

HOST = sys.argv[3]
NAME = "com.veziviv.vovadavare"
PATH = "/com/veziviv/vovadavare"
TYPE = "com.veziviv.vovadavare.sheet"


def main():
    return desk.in_session("vova-links-e2e-", run)


def workspace(home, name):
    folder = os.path.join(home, name)
    out = subprocess.run([HOST, "--write-sheet", os.path.join(folder, "Sheets", "one")], capture_output=True,
                         text=True, timeout=30).stdout.split()
    return folder, out[0], out[1]


def call(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH, "--method", method,
                           *args], env=env, capture_output=True, text=True, timeout=20)


def current(env):
    """The published sheet as {key: value}."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH, "--method",
                          "org.freedesktop.DBus.Properties.Get", NAME + ".Handoff", "CurrentSheet"], env=env,
                         capture_output=True, text=True, timeout=20).stdout
    found = {}
    for key in ("sheet", "zoom", "x", "y"):
        at = out.find("'%s': <" % key)
        if at >= 0:
            found[key] = out[at + len(key) + 5:].split(">")[0].strip("'")
    return found


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    first, sheet_a, _ = workspace(home, "first")
    second, sheet_b, line_b = workspace(home, "second")
    ids = ["1E0C3A0B-0000-4000-8000-00000000000%d" % i for i in (1, 2)]
    records = [{"id": i, "name": n, "bookmark": base64.b64encode(f.encode()).decode()}
               for i, n, f in zip(ids, ("First", "Second"), (first, second))]
    config = os.path.join(home, "config", "Vovadavare")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump({"workspaces": {"bytes": base64.b64encode(json.dumps(records).encode()).decode()},
                   "currentWorkspace": ids[0], "welcomeSeen": True}, f)
    app = desk.launch(started, env)

    # A sheet only the second workspace holds: its workspace opens, zoom 20 shows at 8.
    call(env, NAME + ".Handoff.Continue", TYPE,
         "{'sheet': <'%s'>, 'x': <10.0>, 'y': <20.0>, 'zoom': <20.0>}" % sheet_b)
    time.sleep(0.5)
    now = current(env)
    desk.check(now.get("sheet") == sheet_b, "continuing opens the second workspace's sheet", str(now))
    desk.check(now.get("zoom") == "8.0", "a zoom of 20 opens at 8", str(now))
    desk.check(now.get("x") == "10.0" and now.get("y") == "20.0", "centred on the handed point", str(now))
    call(env, NAME + ".Handoff.Continue", TYPE, "{'sheet': <'%s'>, 'zoom': <2.0>}" % sheet_b)
    r = call(env, NAME + ".Handoff.Continue", "com.example.other", "{'sheet': <'%s'>}" % sheet_a)
    desk.check(r.returncode != 0 and "InvalidArgs" in r.stderr and "com.example.other" in r.stderr,
               "a foreign activity is refused by name", r.stderr)
    gone = "0F8FAD5B-D9CB-469F-A165-70867728950E"
    r = call(env, NAME + ".Handoff.Continue", TYPE, "{'sheet': <'%s'>}" % gone)
    desk.check(r.returncode != 0 and "Error.NoSuchSheet" in r.stderr and gone in r.stderr,
               "continuing a sheet that isn't here is an error naming it", r.stderr)
    r = call(env, "org.freedesktop.Application.ActivateAction", "new-sheet", "[]", "{}")
    desk.check(r.returncode != 0 and "InvalidArgs" in r.stderr and "new-sheet" in r.stderr,
               "an action the app doesn't have is an error naming it", r.stderr)
    time.sleep(0.5)
    now = current(env)
    desk.check(now.get("zoom") == "8.0" and now.get("sheet") == sheet_b,
               "no centre keeps the framing; a foreign type changes nothing", str(now))

    link = "vovadavare://open?workspace=%s&sheet=%s" % (ids[0], sheet_a)
    r = call(env, "org.freedesktop.Application.Open", "['%s']" % link, "{}")
    time.sleep(0.5)
    desk.check(current(env).get("sheet") == sheet_a, "a link opens its workspace and sheet", r.stderr)
    link = "vovadavare://open?workspace=%s&sheet=%s&card=%s" % (ids[1], sheet_b, line_b)
    call(env, "org.freedesktop.Application.Open", "['%s']" % link, "{}")
    time.sleep(0.5)
    desk.check(current(env).get("sheet") == sheet_b, "a link with a card opens its sheet")
    r = call(env, "org.freedesktop.Application.Open",
             "['vovadavare://open?workspace=%s']" % ids[0].replace("1E", "2E"), "{}")
    desk.check(app.poll() is None, "an unknown workspace only hints")
    desk.check(r.returncode != 0 and "Error.NoSuchWorkspace" in r.stderr and ids[0].replace("1E", "2E") in r.stderr,
               "and its caller is told which workspace isn't here", r.stderr)

    # The case dragged from the right edge to the top.
    desk.xdo(env, "mousemove", "1430", "450", "mousedown", "1")
    for x, y in ((1300, 400), (1000, 250), (800, 60), (700, 20)):
        time.sleep(0.08)
        desk.xdo(env, "mousemove", str(x), str(y))
    time.sleep(0.08)
    desk.xdo(env, "mouseup", "1")
    time.sleep(0.3)
    app.terminate()
    desk.check(desk.exit_code(app) == 0, "SIGTERM exits 0")
    with open(os.path.join(config, "defaults.json")) as f:
        stored = json.load(f)
    desk.check(stored.get("edge") == "top", "the drag's end stores the top edge", str(stored.get("edge")))
    print("the links end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
