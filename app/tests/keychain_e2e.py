#!/usr/bin/python3
"""The session token in the desktop's Secret Service: stored, read after a restart and deleted
with gnome-keyring on a private session bus, also by the account store signing up and being
signed out by the fake service; the Zotero and Readwise keys kept, read back and forgotten
through the settings' key forms; workspace passwords of sync, and sleep through a stand-in
logind; and with no Secret Service on the bus, no session and no file under the home that holds
the token.

    keychain_e2e.py <app_tests>
"""
import os
import shutil
import subprocess
import sys
import tempfile

TOKEN = b"tok-e2e-5b1f0c"
FILTER = ("--gtest_filter=SessionToken.TheDesktopStoreKeepsTheTokenAcrossARestartAndDeletesIt"
          ":OutsideKeys.TheDesktopStoreKeepsTheReadwiseKeyAndTheZoteroAccount"
          ":KeysTest.TheFormsKeepKeysInTheDesktopsSecretService"
          ":AccountStoreKeychain.*:SyncKeychain.*:SyncSleep.*")


def run(tests, home, mode, keyring):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
               XDG_RUNTIME_DIR=home + "/run", VOVA_SECRET_SERVICE=mode, QT_QPA_PLATFORM="offscreen",
               # The key forms draw text: font configuration's caches live as long as the process.
               LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp"))
    os.makedirs(home + "/run", mode=0o700, exist_ok=True)
    start = "printf 'throwaway' | gnome-keyring-daemon --unlock --components=secrets >/dev/null; " if keyring else ""
    script = start + 'exec "$0" "$1"'
    return subprocess.run(["dbus-run-session", "--", "sh", "-c", script, tests, FILTER], env=env,
                          cwd=os.path.dirname(tests), timeout=120).returncode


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
        failed |= run(tests, home, "present", True)
    with tempfile.TemporaryDirectory() as home:
        failed |= run(tests, home, "absent", False)
        left = holds_token(home)
        if left:
            print("the token was written to", left)
            failed = 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
