#!/usr/bin/python3
"""The session token in the desktop's Secret Service: stored, read after a restart and deleted
with gnome-keyring on a private session bus, also by the account store signing up and being
signed out by the fake service; the Zotero and Readwise keys kept, read back and forgotten
through the settings' key forms; workspace passwords of sync, and sleep through a stand-in
logind; with a fresh gnome-keyring that has no default collection yet, the same for the token,
the keyring's own prompt for the new collection's password answered on a display of the test's
own; and with no Secret Service on the bus, no session and no file under the home that holds
the token.

    keychain_e2e.py <app_tests>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Importing the desktop checks leaves no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

TOKEN = b"tok-e2e-5b1f0c"
FILTER = ("--gtest_filter=SessionToken.TheDesktopStoreKeepsTheTokenAcrossARestartAndDeletesIt"
          ":OutsideKeys.TheDesktopStoreKeepsTheReadwiseKeyAndTheZoteroAccount"
          ":KeysTest.TheFormsKeepKeysInTheDesktopsSecretService"
          ":AccountStoreKeychain.*:SyncKeychain.*:SyncSleep.*")
FRESH_FILTER = ("--gtest_filter=SessionToken.TheDesktopStoreKeepsTheTokenAcrossARestartAndDeletesIt"
                ":AccountStoreKeychain.*")
# How gnome-keyring is started: unlocked with a login collection, or fresh with none at all.
STARTS = {"unlocked": "printf 'throwaway' | gnome-keyring-daemon --unlock --components=secrets >/dev/null; ",
          "fresh": "gnome-keyring-daemon --start --components=secrets >/dev/null; ",
          None: ""}


def run(tests, home, mode, keyring, display=None, filter=FILTER):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
               XDG_RUNTIME_DIR=home + "/run", VOVA_SECRET_SERVICE=mode, QT_QPA_PLATFORM="offscreen",
               # The key forms draw text: font configuration's caches live as long as the process.
               LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp"))
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    os.makedirs(home + "/run", mode=0o700, exist_ok=True)
    script = STARTS[keyring] + 'exec "$0" "$1"'
    return subprocess.run(["dbus-run-session", "--", "sh", "-c", script, tests, filter], env=env,
                          cwd=os.path.dirname(tests), timeout=600).returncode


def start_display(started):
    """A display of our own, numbered away from the usual ones: a server on a low number that
    another check's ending takes away left the keyring's prompt with no display to open."""
    return desk.start_display(started, dict(os.environ), "1024x768x24")


def dialogs(env):
    """The shown windows the size of a dialog: the keyring's prompt has no name to look for."""
    found = []
    for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                                 capture_output=True, text=True).stdout.split():
        shape = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True,
                               text=True).stdout
        size = [line.split()[-1] for line in shape.splitlines() if "Geometry:" in line]
        if size and 200 < int(size[0].split("x")[0]) < 1000:
            found.append(window)
    return found


def answer_prompts(display, done, answered):
    """Answers each of the keyring's prompts for a new collection's password as a user would: the
    password, again to confirm, then Return."""
    env = dict(os.environ, DISPLAY=display)
    while not done.is_set():
        found = dialogs(env)
        if not found:
            time.sleep(0.2)
            continue
        window = found[-1]
        time.sleep(0.5)  # the dialog takes its keys once it is drawn
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        for step in (["type", "--delay", "20", "throwaway"], ["key", "Tab"],
                     ["type", "--delay", "20", "throwaway"], ["key", "Return"]):
            subprocess.run(["xdotool"] + step, env=env)
            time.sleep(0.2)
        answered.append(window)
        # The dialog goes once answered; the next one is another window.
        for _ in range(50):
            if window not in dialogs(env):
                break
            time.sleep(0.1)


def holds_token(home):
    for folder, _, files in os.walk(home):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if TOKEN in f.read():
                    return path
    return None


def main():
    tests = os.path.abspath(sys.argv[1])
    if not shutil.which("dbus-run-session") or not shutil.which("gnome-keyring-daemon"):
        print("no dbus-run-session or gnome-keyring-daemon")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory() as home:
        failed |= run(tests, home, "present", "unlocked")
    if shutil.which("Xvfb") and shutil.which("xdotool"):
        started = []
        done, answered = threading.Event(), []
        try:
            display = start_display(started)
            answering = threading.Thread(target=answer_prompts, args=(display, done, answered), daemon=True)
            answering.start()
            with tempfile.TemporaryDirectory() as home:
                failed |= run(tests, home, "fresh", "fresh", display, FRESH_FILTER)
            if not answered:
                print("the keyring never asked for the new collection's password")
                failed = 1
        finally:
            done.set()
            for process in started:
                process.terminate()
                process.wait(timeout=10)
    with tempfile.TemporaryDirectory() as home:
        failed |= run(tests, home, "absent", None)
        left = holds_token(home)
        if left:
            print("the token was written to", left)
            failed = 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
