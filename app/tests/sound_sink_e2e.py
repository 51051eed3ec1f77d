"""A tap through the real output is heard on a sound server's null sink, and the output lets the
sink sleep four seconds later.

Starts its own PulseAudio (a null sink "vova", its own runtime folder, nothing else loaded),
records the sink's monitor with parec while the probe plays one tap, measures the recording with
sox, then watches the sink go SUSPENDED once the probe's output has slept. Skips (77) when the
server or its tools are missing or the server won't start.

usage: sound_sink_e2e.py PROBE
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def skip(why):
    print("skipped:", why)
    sys.exit(SKIP)


def sink_state(env):
    try:
        out = subprocess.run(["pactl", "list", "sinks", "short"], env=env, capture_output=True,
                             text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return None
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) >= 5 and fields[1] == "vova":
            return fields[4].strip()
    return None


class Lines:
    """The probe's output lines, read on a thread of their own so waits keep their deadlines."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.strip())
        self.lines.put(None)

    def wait(self, want, deadline):
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return False
            if line is None:
                return False
            if line == want:
                return True


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    probe = sys.argv[1]
    for tool in ("pulseaudio", "pactl", "parec", "sox"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="vova-pulse-") as top:
        run = os.path.join(top, "run")
        home = os.path.join(top, "home")
        os.makedirs(run, mode=0o700)
        os.makedirs(home, mode=0o700)
        socket = os.path.join(run, "native")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=os.path.join(run, "pulse"),
                   PULSE_STATE_PATH=os.path.join(top, "state"), PULSE_SERVER="unix:" + socket,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        # -n: no default script, so no real device and nothing else is loaded. The sink sleeps one
        # second after its last stream stops, so the four seconds are the player's own. Without
        # norewinds a stream joining the running sink is mixed into a span the monitor has
        # already handed out, and the tap's start is lost.
        server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-module-loading", "--log-target=stderr", "--log-level=error",
             "--load=module-null-sink sink_name=vova rate=44100 channels=2 norewinds=1",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
             "--load=module-suspend-on-idle timeout=1"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(top, "server.log"), "w"))
        recorder = player = None
        try:
            deadline = time.monotonic() + 5
            while sink_state(env) is None:
                if server.poll() is not None or time.monotonic() > deadline:
                    skip("the sound server did not start: "
                         + open(os.path.join(top, "server.log")).read()[-500:])
                time.sleep(0.1)

            recording = os.path.join(top, "monitor.raw")
            recorder = subprocess.Popen(
                ["parec", "--device=vova.monitor", "--raw", "--format=s16le", "--rate=44100",
                 "--channels=2", "--latency-msec=20"], env=env, stdout=open(recording, "wb"))
            deadline = time.monotonic() + 5
            while not subprocess.run(["pactl", "list", "source-outputs", "short"], env=env,
                                     capture_output=True, text=True, timeout=5).stdout.strip():
                assert time.monotonic() < deadline, "parec never started recording"
                time.sleep(0.05)
            player = subprocess.Popen([probe, "12"], env=env, stdout=subprocess.PIPE, text=True)
            said = Lines(player.stdout)
            if not said.wait("tap", time.monotonic() + 8):
                stop(player)
                raise AssertionError("the probe's output never started (exit %s)" % player.poll())
            tapped = time.monotonic()
            time.sleep(1.5)  # the sink's own buffer, then the tap
            stop(recorder)

            stat = subprocess.run(["sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16",
                                   "-c", "2", recording, "-n", "stat"], capture_output=True,
                                  text=True, timeout=10).stderr
            peak = float(re.search(r"Maximum amplitude:\s*([-\d.e]+)", stat).group(1))
            rms = float(re.search(r"RMS\s+amplitude:\s*([-\d.e]+)", stat).group(1))
            print("monitor: peak %.4f, rms %.5f" % (peak, rms))
            assert peak > 0.05, "the tap is silent on the monitor:\n" + stat

            time.sleep(max(0.0, tapped + 3.3 - time.monotonic()))  # past the recorder's idle second
            assert sink_state(env) == "RUNNING", \
                "the output slept before four seconds: " + str(sink_state(env))
            deadline = tapped + 9
            while sink_state(env) != "SUSPENDED":
                assert time.monotonic() < deadline, \
                    "the sink still runs %.1f s after the tap" % (time.monotonic() - tapped)
                time.sleep(0.1)
            asleep = time.monotonic() - tapped
            print("sink suspended %.1f s after the tap" % asleep)
            # Four seconds of the player's own, then the sink's one second of idle.
            assert asleep >= 3.8, "suspended too early: %.1f s" % asleep
            assert said.wait("asleep", time.monotonic() + 1), \
                "the probe's output did not report sleeping"
        finally:
            stop(player)
            stop(recorder)
            stop(server)
    print("done in %.1f s" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
