#!/usr/bin/python3
"""The application among files made to hurt it: pipes where the analytics queue and a crash report
lie, a pipe and a link to an endless device where two sheets' sheet.json lie, and PDFs whose page
tree names itself or declares a million pages handed to it to add. Through all of it an agent's
ping is answered within a second, and SIGTERM still saves and quits."""
import glob
import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

APP = sys.argv[1]


def main():
    return desk.in_session("vova-hostile-e2e-", run)


def pdf(tree):
    """A one-page PDF whose page tree node is `tree`."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages " + tree + b" >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % at for at in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return out


class Agent:
    """The agent socket, one JSON line each way."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.sock.settimeout(10)
        self.buffer = b""
        self.next = 0

    def ping(self):
        """Seconds the answer took; None without one."""
        self.next += 1
        began = time.monotonic()
        self.sock.sendall(json.dumps({"jsonrpc": "2.0", "id": self.next, "method": "ping"}).encode() + b"\n")
        try:
            while b"\n" not in self.buffer:
                got = self.sock.recv(65536)
                if not got:
                    return None
                self.buffer += got
        except OSError:
            return None
        _, self.buffer = self.buffer.split(b"\n", 1)
        return time.monotonic() - began


def run(started, home):
    env = desk.app_env(home)
    desk.start_session(started, env)
    desk.write_defaults(home, {"analyticsOn": True})
    data = os.path.join(home, "data", "Vovadavare")
    analytics = os.path.join(data, "Analytics")
    os.makedirs(analytics)
    os.mkfifo(os.path.join(analytics, "queue.json"))
    os.mkfifo(os.path.join(analytics, "crash-1.report"))
    sheets = os.path.join(data, "Zazez", "Sheets")
    for name in ("2026-01-01 10.00", "2026-01-01 11.00"):
        os.makedirs(os.path.join(sheets, name))
    os.mkfifo(os.path.join(sheets, "2026-01-01 10.00", "sheet.json"))
    os.symlink("/dev/zero", os.path.join(sheets, "2026-01-01 11.00", "sheet.json"))
    papers = os.path.join(home, "papers")
    os.makedirs(papers)
    handed = {"loop.pdf": pdf(b"/Kids [2 0 R 3 0 R] /Count 2"), "million.pdf": pdf(b"/Kids [3 0 R] /Count 1000000")}
    for name, body in handed.items():
        with open(os.path.join(papers, name), "wb") as f:
            f.write(body)

    app = desk.launch(started, env)
    where = desk.agent_socket(env)
    desk.check(desk.until(lambda: desk.answers(where), 30), "the agent socket listens")
    agent = Agent(where)
    took = agent.ping()
    desk.check(took is not None and took < 1, "a ping is answered at once among the pipes", str(took))

    desk.double_tap(env, "Alt_L")
    desk.check(desk.is_open(env, home, "hostile-open", True), "a double tap of Alt opens the panel")
    for name in handed:
        subprocess.run([APP, os.path.join(papers, name)], env=env, timeout=60, capture_output=True)
        times = []
        for _ in range(10):
            times.append(agent.ping())
            time.sleep(0.3)
        desk.check(None not in times and max(times) < 1, "pings are answered within a second while " + name +
                   " is added", str(times))

    app.send_signal(signal.SIGTERM)
    desk.check(desk.exit_code(app) == 0, "SIGTERM saves and exits 0")
    found = [path for path in glob.glob(os.path.join(sheets, "*", "sheet.json")) if os.path.isfile(path)
             and not os.path.islink(path) and "2026-01-01" not in path]
    desk.check(len(found) == 1, "the open sheet was saved", str(found))
    with open(found[0]) as f:
        files = sorted(os.path.basename(image.get("file", "")) for image in json.load(f).get("images", []))
    desk.check(files == ["loop.pdf", "million.pdf"], "both PDFs were added as their files", str(files))
    print("the hostile files end-to-end check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
