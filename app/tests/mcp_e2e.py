#!/usr/bin/env python3
"""AI apps on the real application, on a display and session bus of our own and a temporary home.
First with the application started as a user starts it: the MCP SDK's client with its own small
environment for the server and the settings' env entries reaches it through `vovadavare --mcp`, a
shell pipe of one request gets its answer, a relay with the small environment alone finds the
session through the user's service manager (a stand-in systemctl) or says what to add, and the
bus's Open adds a web page and refuses a missing file. Then the client starts `vovadavare --mcp`
with the application not yet running and drives the workspace and sheet tools (mcp_client.cjs),
with pencil lines drawn by xdotool while calls wait for a card; then the desktop's NewSheet over
D-Bus; last, a relay with the small environment starts the stopped application on the session's
display."""
import json
import os
import shlex
import shutil
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

APP = sys.argv[1]
HOST = sys.argv[3] if len(sys.argv) > 3 else None
PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "peers")
NAME = "com.veziviv.vovadavare"


def open_panel():
    """Run by the client in the session: a double tap of Alt opens the panel, then waits for its slide."""
    desk.double_tap(os.environ, "Alt_L")
    return 0 if desk.is_open(os.environ, os.environ["HOME"], "mcp-open", True) else 1


def main():
    if APP == "--open-panel":
        return open_panel()
    if not shutil.which("node") or not os.path.isdir(os.path.join(PEERS, "node_modules", "@modelcontextprotocol")):
        print("skipped: no node or no MCP SDK in tools/peers")
        return desk.SKIP
    return desk.in_session("vova-mcp-e2e-", run)


def write_sheet(folder):
    out = subprocess.run([HOST, "--write-sheet", folder], capture_output=True, text=True, timeout=30)
    return out.stdout.split()[0]


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"tool": "pencil"})
    sheets = os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets")
    good, cut = os.path.join(sheets, "2026-01-01 10.00"), os.path.join(sheets, "2026-01-02 10.00")
    good_id, cut_id = write_sheet(good), write_sheet(cut)

    try:
        already_running(started, env)
        drive(env, good_id, good, cut_id, cut)
        return started_by_desktop(env)
    finally:
        # The relay started the application in a session of its own: it is ours to stop.
        for pid in background(env):
            os.kill(int(pid), 15)
        time.sleep(1)


def background(env):
    """The applications the relays of this check started: other checks may run theirs meanwhile."""
    found = subprocess.run(["pgrep", "-f", "-x", APP + " --background"], capture_output=True, text=True).stdout.split()
    mine = []
    for pid in found:
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("HOME=" + env["HOME"]).encode() in f.read().split(b"\0"):
                    mine.append(pid)
        except OSError:
            pass
    return mine


def small(env, extra=None):
    """The environment the MCP SDK gives a server it starts: a few of its own and the
    configuration's `extra` entries."""
    return dict({k: env[k] for k in ("HOME", "PATH", "USER", "SHELL", "TERM", "LOGNAME") if k in env}, **(extra or {}))


def setup_env(env):
    """The env entries the settings' setup of each agent names for this session."""
    return {"DISPLAY": env["DISPLAY"], "XDG_RUNTIME_DIR": env["XDG_RUNTIME_DIR"]}


def piped(env, *requests, extra=None):
    """The answers `vovadavare --mcp` writes for requests piped in, its input ending after them."""
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([APP, "--mcp"], input=lines, env=small(env, extra), capture_output=True, text=True,
                         timeout=60)
    return out.returncode, [json.loads(line) for line in out.stdout.splitlines() if line.strip()], out.stderr


def service_manager(env):
    """A folder holding a stand-in systemctl that answers the session's environment, as a desktop
    session leaves it with the user's service manager."""
    folder = os.path.join(env["HOME"], "manager")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "systemctl"), "w") as f:
        f.write("#!/bin/sh\n[ \"$*\" = '--user --no-pager show-environment' ] || exit 1\n")
        for name in ("DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                     "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "LSAN_OPTIONS", "ASAN_OPTIONS"):
            if name in env:
                f.write("echo %s\n" % shlex.quote(name + "=" + env[name]))
    os.chmod(os.path.join(folder, "systemctl"), 0o700)
    return {"PATH": folder + ":" + env["PATH"]}


PING = {"jsonrpc": "2.0", "id": 7, "method": "ping"}
PONG = [{"jsonrpc": "2.0", "id": 7, "result": {}}]


def already_running(started, env):
    app = desk.launch(started, env)
    client = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_client.cjs"),
                             os.path.abspath(PEERS), APP, "--bare", json.dumps(setup_env(env))], env=env,
                            capture_output=True, text=True, timeout=600)
    print(client.stdout, end="")
    print(client.stderr[-3000:], end="", file=sys.stderr)
    desk.check(client.returncode == 0, "the SDK's client with its own environment and the setup's reaches the running app")

    code, answers, said = piped(env, PING, extra=setup_env(env))
    desk.check(code == 0 and answers == PONG, "a piped request is answered before the relay ends",
               str((code, answers, said)))
    code, answers, said = piped(env, PING, extra=service_manager(env))
    desk.check(code == 0 and answers == PONG, "a relay without DISPLAY finds the session through the service manager",
               str((code, answers, said)))
    # No service manager on its PATH either (the machine's might name a display of its own).
    code, answers, said = piped(env, PING, extra={"PATH": env["HOME"]})
    desk.check(code == 1 and answers == [] and "DISPLAY and XDG_RUNTIME_DIR" in said and said.count("\n") == 1,
               "a relay that can find no session says what to add to the agent's configuration", said)

    def things():
        _, read, _ = piped(env, {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                 "params": {"name": "read_sheet", "arguments": {"full": True}}}, extra=setup_env(env))
        texts = [c["text"] for c in (read[0]["result"]["content"] if read else []) if c.get("type") == "text"]
        reply = next((t for t in texts if t.startswith("{")), "{}")
        return json.loads(reply).get("things", [])

    # An agent that writes 40 MB of requests and reads none of the answers holds up no other.
    unread = socket.socket(socket.AF_UNIX)
    unread.connect(desk.agent_socket(env))
    unread.setblocking(False)
    block, sent = b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n' * 4096, 0
    deadline = time.monotonic() + 5
    while sent < 40 << 20 and time.monotonic() < deadline:
        try:
            sent += unread.send(block)
        except BlockingIOError:
            time.sleep(0.01)
    code, answers, _ = piped(env, {"jsonrpc": "2.0", "id": 8, "method": "ping"}, extra=setup_env(env))
    desk.check(code == 0 and answers == [{"jsonrpc": "2.0", "id": 8, "result": {}}],
               "another agent is answered beside one that reads nothing", str((code, answers, sent)))
    desk.check(sent < 40 << 20, "the app stops reading requests it can't hand answers to", str(sent))
    unread.close()

    page = "http://127.0.0.1:9/a-page"
    opened = application(env, "Open", "['" + page + "']", "{}")
    desk.check(opened.returncode == 0, "Open of a web page answers", opened.stderr)
    desk.check(desk.until(lambda: any(t.get("link") == page for t in things()), 20),
               "Open of a web page adds its link card", str(things()))
    missing = os.path.join(env["HOME"], "not-there.png")
    refused = application(env, "Open", "['file://" + missing + "']", "{}")
    desk.check(refused.returncode != 0 and missing in refused.stderr, "Open of a missing file is an error naming it",
               refused.stdout + refused.stderr)

    # Activate opens the settings window, which then closes from the keyboard with no window manager.
    for keys in ("ctrl+w", "Escape"):
        application(env, "Activate", "{}")
        desk.check(desk.until(lambda: settings_shown(env), 20), "Activate shows the settings window")
        time.sleep(0.5)
        desk.xdo(env, "key", keys)
        desk.check(desk.until(lambda: not settings_shown(env), 10), keys + " closes the settings window")
    app.terminate()
    desk.check(desk.exit_code(app) == 0, "the app started by hand quits")


def application(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/com/veziviv/vovadavare",
                           "--method", "org.freedesktop.Application." + method, *args], env=env, capture_output=True,
                          text=True, timeout=20)


def settings_shown(env):
    """Whether an ordinary window of the application is on screen; its panels are tool windows."""
    shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vovadavare$"], env=env,
                           capture_output=True, text=True, timeout=desk.TOOL_SECONDS).stdout.split()
    return any("_NET_WM_WINDOW_TYPE_UTILITY" not in desk.xprop(env, w, "_NET_WM_WINDOW_TYPE") for w in shown)


def gdbus(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/com/veziviv/vovadavare",
                           "--method", NAME + ".Shortcuts." + method, *args], env=env, capture_output=True,
                          text=True, timeout=20)


def drive(env, good_id, good, cut_id, cut):
    client = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_client.cjs"),
                             os.path.abspath(PEERS), APP, good_id, good, cut_id, cut],
                            env=env, capture_output=True, text=True, timeout=600)
    print(client.stdout, end="")
    print(client.stderr[-3000:], end="", file=sys.stderr)
    desk.check(client.returncode == 0, "the MCP client's checks pass")
    desk.check(len(background(env)) == 1, "the relay started one application in the background",
               str(background(env)))

    # The desktop's actions reach the same agent: NewSheet makes a sheet, FindSheets lists.
    made = gdbus(env, "NewSheet")
    desk.check(made.returncode == 0 and "ready" not in made.stdout + made.stderr, "NewSheet over D-Bus",
               made.stdout + made.stderr)
    found = gdbus(env, "FindSheets", "")
    desk.check(found.returncode == 0 and "ready" not in found.stdout + found.stderr, "FindSheets over D-Bus",
               found.stdout + found.stderr)


def started_by_desktop(env):
    """The agent's small environment and the application stopped: the relay starts it on the display
    the service manager names, and it answers there."""
    for pid in background(env):
        os.kill(int(pid), 15)
    desk.check(desk.until(lambda: not background(env) and not desk.answers(desk.agent_socket(env)), 60),
               "the application the relay started quits")
    code, answers, said = piped(env, PING, extra=service_manager(env))
    desk.check(code == 0 and answers == PONG, "a relay without DISPLAY starts the app in the desktop's session",
               str((code, answers, said)))
    started = background(env)
    desk.check(len(started) == 1, "one application was started", str(started))
    with open("/proc/%s/environ" % started[0], "rb") as f:
        given = f.read().split(b"\0")
    desk.check(("DISPLAY=" + env["DISPLAY"]).encode() in given and
               ("XDG_RUNTIME_DIR=" + env["XDG_RUNTIME_DIR"]).encode() in given,
               "on the session's display, with its runtime folder", str(given))
    return 0


if __name__ == "__main__":
    sys.exit(main())
