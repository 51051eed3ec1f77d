#!/usr/bin/env python3
"""AI apps on the real application: the MCP SDK's client starts `vovadavare --mcp` with the
application not yet running, on a display and session bus of our own and a temporary home, and
drives the workspace and sheet tools (mcp_client.cjs), with pencil lines drawn by xdotool while
calls wait for a card; then the desktop's NewSheet over D-Bus."""
import json
import os
import shutil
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
        return drive(env, good_id, good, cut_id, cut)
    finally:
        # The relay started the application in a session of its own: it is ours to stop.
        for pid in background():
            os.kill(int(pid), 15)
        time.sleep(1)


def background():
    return subprocess.run(["pgrep", "-f", "-x", APP + " --background"], capture_output=True, text=True).stdout.split()


def gdbus(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/com/veziviv/vovadavare",
                           "--method", NAME + ".Shortcuts." + method, *args], env=env, capture_output=True,
                          text=True, timeout=20)


def drive(env, good_id, good, cut_id, cut):
    client = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_client.cjs"),
                             os.path.abspath(PEERS), APP, good_id, good, cut_id, cut],
                            env=env, capture_output=True, text=True, timeout=240)
    print(client.stdout, end="")
    print(client.stderr[-3000:], end="", file=sys.stderr)
    desk.check(client.returncode == 0, "the MCP client's checks pass")
    desk.check(len(background()) == 1, "the relay started one application in the background", str(background()))

    # The desktop's actions reach the same agent: NewSheet makes a sheet, FindSheets lists.
    made = gdbus(env, "NewSheet")
    desk.check(made.returncode == 0 and "ready" not in made.stdout + made.stderr, "NewSheet over D-Bus",
               made.stdout + made.stderr)
    found = gdbus(env, "FindSheets", "")
    desk.check(found.returncode == 0 and "ready" not in found.stdout + found.stderr, "FindSheets over D-Bus",
               found.stdout + found.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
