#!/usr/bin/env python3
"""The application's bus interfaces end to end: on a private session bus, a host serving them over
a fake agent is introspected and called with gdbus and busctl; the agent must get the actions'
arguments, and its answers and failures must come back, each failure as an error naming it."""
import os
import subprocess
import sys
import time

HOST = sys.argv[1]
SKIP = 77
NAME = "com.veziviv.vovadavare"
PATH = "/com/veziviv/vovadavare"
SHORTCUTS = NAME + ".Shortcuts"
failures = []


def check(ok, what, detail=""):
    if not ok:
        failures.append(what)
        print("FAIL:", what, detail)


def main():
    for tool in ("dbus-daemon", "gdbus", "busctl"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            print("skipped: no", tool)
            return SKIP
    env = dict(os.environ)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, text=True)
    try:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        host = subprocess.Popen([HOST], env=env, stdout=subprocess.PIPE, text=True)
        try:
            check(host.stdout.readline().strip() == "ready", "the host serves")
            run(env, host)
        finally:
            host.kill()
            host.wait()
    finally:
        bus.kill()
        bus.wait()
    if failures:
        return 1
    print("the bus end-to-end check passed")
    return 0


def gdbus(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH,
                           "--method", method, *args], env=env, capture_output=True, text=True, timeout=20)


def busctl(env, interface, method, signature, *args):
    return subprocess.run(["busctl", "--user", "call", NAME, PATH, interface, method, signature, *args],
                          env=env, capture_output=True, text=True, timeout=20)


def heard(host):
    return host.stdout.readline().strip()


def run(env, host):
    shown = subprocess.run(["gdbus", "introspect", "--session", "--dest", NAME, "--object-path", PATH],
                           env=env, capture_output=True, text=True, timeout=20).stdout
    for interface in ("interface com.veziviv.vovadavare.Handoff", "interface com.veziviv.vovadavare.Shortcuts",
                      "interface org.freedesktop.Application"):
        check(interface in shown, "introspection lists " + interface, shown)
    for member in ("AddStickyNote", "AddLinkToSheet", "NewSheet", "OpenSheet", "FindSheets", "GetSheetText",
                   "SheetsForIds", "SuggestedSheets", "NoteColours", "CurrentSheet", "Continue"):
        check(member in shown, "introspection lists " + member)

    r = gdbus(env, SHORTCUTS + ".AddStickyNote", "Buy milk", "")
    check("Stuck on your sheet." in r.stdout, "a note answers", r.stdout + r.stderr)
    check(heard(host) == "add - kind=note text=Buy milk", "no colour, no color argument")
    r = busctl(env, SHORTCUTS, "AddStickyNote", "ss", "Call", "mint")
    check('s "Stuck on your sheet."' in r.stdout, "busctl reaches it too", r.stdout + r.stderr)
    check(heard(host) == "add - color=mint kind=note text=Call", "the colour is passed")
    r = gdbus(env, SHORTCUTS + ".AddStickyNote", "fail", "")
    check(r.returncode != 0 and "Error.Failed" in r.stderr and "The note could not be added." in r.stderr,
          "the agent's failure comes back with its text", r.stderr)
    heard(host)
    r = gdbus(env, SHORTCUTS + ".AddStickyNote", "x", "teal")
    check("InvalidArgs" in r.stderr, "an unknown colour is a bad argument", r.stderr)
    r = gdbus(env, SHORTCUTS + ".AddLinkToSheet", "https://example.com/")
    check(r.returncode == 0 and heard(host) == "add - kind=link url=https://example.com/", "a link is added",
          r.stderr)
    r = busctl(env, SHORTCUTS, "AddLinkToSheet", "s", "example")
    # busctl prints an error's text, not its name.
    check(r.returncode != 0 and "is no absolute link" in r.stderr, "a relative link is refused", r.stderr)
    r = gdbus(env, SHORTCUTS + ".NewSheet")
    check(r.returncode == 0 and heard(host) == "newSheet", "a new sheet", r.stderr)
    r = gdbus(env, SHORTCUTS + ".OpenSheet", "12")
    check("No sheet with id 12" in r.stderr and heard(host) == "openSheet 12", "opening passes the failure", r.stderr)
    check("Error.NoSuchSheet" in r.stderr and "Shortcuts.FindSheets shows them" in r.stderr
          and "list_sheets" not in r.stderr, "a missing sheet is named with the bus's own listing", r.stderr)
    r = gdbus(env, SHORTCUTS + ".AddStickyNote", "", "")
    check("InvalidArgs" in r.stderr and "needs words" in r.stderr, "a note without words is a bad argument", r.stderr)
    r = gdbus(env, SHORTCUTS + ".FindSheets", "milk")
    check("'0F8FAD5B-D9CB-469F-A165-70867728950E', 'Sheet', '2026-03-01T10:00:00Z'" in r.stdout, "found sheets",
          r.stdout + r.stderr)
    check(heard(host) == "list milk 50", "search asks for 50")
    r = busctl(env, SHORTCUTS, "SuggestedSheets", "")
    check(r.stdout.startswith("a(sss) 1"), "suggestions", r.stdout + r.stderr)
    check(heard(host) == "list - 20", "suggestions ask for 20")
    r = busctl(env, SHORTCUTS, "SheetsForIds", "as", "1", "0F8FAD5B-D9CB-469F-A165-70867728950E")
    check(r.stdout.startswith("a(sss) 1"), "sheets by id", r.stdout + r.stderr)
    heard(host)
    r = gdbus(env, SHORTCUTS + ".GetSheetText", "")
    check("# Words" in r.stdout and heard(host) == "read -", "the sheet on screen is read", r.stdout + r.stderr)
    r = subprocess.run(["busctl", "--user", "get-property", NAME, PATH, SHORTCUTS, "NoteColours"], env=env,
                       capture_output=True, text=True, timeout=20)
    check('a(ss) 4 "butter" "Butter"' in r.stdout, "note colours", r.stdout + r.stderr)

    r = subprocess.run(["busctl", "--user", "get-property", NAME, PATH, NAME + ".Handoff", "CurrentSheet"], env=env,
                       capture_output=True, text=True, timeout=20)
    check('"sheet" s "0F8FAD5B-D9CB-469F-A165-70867728950E"' in r.stdout and '"zoom" d 1.5' in r.stdout,
          "the published sheet", r.stdout + r.stderr)
    r = gdbus(env, NAME + ".Handoff.Continue", "com.veziviv.vovadavare.sheet",
              "{'sheet': <'0F8FAD5B-D9CB-469F-A165-70867728950E'>, 'zoom': <20.0>, 'x': <int32 3>}")
    check(heard(host) == "continue com.veziviv.vovadavare.sheet sheet=0F8FAD5B-D9CB-469F-A165-70867728950E "
          "x=3.000000 zoom=20.000000", "continuing hands the activity over", r.stderr)
    check(r.returncode == 0 and r.stdout.strip() == "()", "a sheet continued answers nothing", r.stdout + r.stderr)
    r = gdbus(env, NAME + ".Handoff.Continue", "com.veziviv.vovadavare.sheet", "{'sheet': <'12'>}")
    heard(host)
    check(r.returncode != 0 and "Error.NoSuchSheet" in r.stderr and "No sheet with id 12" in r.stderr,
          "continuing a sheet that isn't here is an error naming it", r.stderr)

    app = "org.freedesktop.Application."
    r = gdbus(env, app + "ActivateAction", "new-sheet", "[]", "{}")
    check(r.returncode != 0 and "InvalidArgs" in r.stderr and "new-sheet" in r.stderr,
          "an action the app doesn't have is an error naming it", r.stderr)
    r = gdbus(env, app + "Open", "[]", "{}")
    check(r.returncode != 0 and "InvalidArgs" in r.stderr, "opening nothing is an error", r.stderr)
    r = gdbus(env, app + "Open", "['vovadavare://open?sheet=12']", "{}")
    check(heard(host) == "open vovadavare://open?sheet=12", "a link is handed over")
    check(r.returncode != 0 and "Error.NoSuchSheet" in r.stderr and "No sheet with id 12" in r.stderr,
          "a link to nothing here answers why", r.stderr)
    r = gdbus(env, app + "Open", "['https://example.com/']", "{}")
    check(r.returncode == 0 and heard(host) == "open https://example.com/", "what opens answers nothing", r.stderr)


if __name__ == "__main__":
    t = time.monotonic()
    code = main()
    print("took %.1f s" % (time.monotonic() - t))
    sys.exit(code)
