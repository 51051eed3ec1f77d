#!/usr/bin/env python3
"""Quitting while a picture of heavy ink is still being drawn: a shut sheet holding one line of a
million points strewn across the view is read by an agent, whose answer comes before its picture
is drawn; a SIGTERM then ends the application at once, where its end waited minutes for the
drawing on the thread pool."""
import json
import os
import random
import signal
import socket
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

APP = sys.argv[1]
POINTS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
desk.APP = APP
SHEET = "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8"


def main():
    return desk.in_session("vova-quit-drawing-e2e-", run)


def heavy_sheet(folder):
    os.makedirs(folder)
    rnd = random.Random(7)
    points = [[round(rnd.uniform(0, 1400), 3), round(rnd.uniform(0, 850), 3)] for _ in range(POINTS)]
    sheet = {"canvasSize": [1440.0, 900.0], "created": "2026-01-02T10:00:00Z",
             "modified": "2026-01-02T10:00:00Z", "id": SHEET, "name": "", "groupParents": [],
             "images": [], "pins": [], "threads": [],
             "strokes": [{"color": {"a": 1.0, "b": 0.3, "g": 0.2, "r": 0.1},
                          "key": "11111111-1111-4111-8111-111111111111", "points": points,
                          "size": 2.0, "tool": "pencil", "z": 1.0}]}
    with open(os.path.join(folder, "sheet.json"), "w") as f:
        json.dump(sheet, f)


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"tool": "pencil"})
    heavy_sheet(os.path.join(home, "data", "Vovadavare", "Zazez", "Sheets", "2026-01-02 10.00"))
    app = desk.launch(started, env)
    path = desk.agent_socket(env)
    desk.check(desk.until(lambda: os.path.exists(path), 60), "the agent socket is there")
    connection = socket.socket(socket.AF_UNIX)
    connection.connect(path)
    call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
            "params": {"name": "read_sheet", "arguments": {"sheet": SHEET[:8]}}}
    connection.sendall((json.dumps(call) + "\n").encode())
    answer = b""
    connection.settimeout(600)
    while b"\n" not in answer:
        block = connection.recv(1 << 20)
        if not block:
            break
        answer += block
    reply = json.loads(answer.split(b"\n")[0]) if b"\n" in answer else {}
    text = json.dumps(reply)
    desk.check("Not drawn yet" in text, "the reading is answered before its picture is drawn", text[:300])
    asked = time.monotonic()
    app.send_signal(signal.SIGTERM)
    gone = desk.until(lambda: app.poll() is not None, 60)
    took = time.monotonic() - asked
    desk.check(gone and took < 10, "SIGTERM ends the application while the picture is drawn",
               "%.1f s after SIGTERM, %s" % (took, "gone" if gone else "still running"))
    desk.check(app.returncode == 0, "it ends well", "exit status %s" % app.returncode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
