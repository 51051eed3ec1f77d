#!/usr/bin/python3
"""The settings on a display of its own. First the shortcut recorder of the Drawing section: keys
typed by xdotool arrive as X delivers them (each modifier's own press first, key codes and keysyms
from the server), and the recorder refuses "k", stores Ctrl+K, takes F5 and Delete alone, stops on
Escape and lets no key reach the focused field while it records. The stored Ctrl+K is grabbed on the
display through the application's hot keys, and pressing it slides the panel out and back. The
desktop's key watcher hears keys that came while it waited for a reply of its own. Then
pictures pasted from xclip into a sticker group through the display's clipboard: a PNG, a file list,
and HTML naming two pictures on the loopback web fake, of which the one that answers 404 is not
stored. Last, the settings window at every section, signed out and signed in against the loopback
service, looked at on the screen over a flat root colour, once without a compositing manager and
once under xcompmgr: with the Sync section's sheets, its four lists and the question before a
folder that holds sheets is merged with a remote workspace.

With VOVA_E2E_SHOTS the screenshots of each run go to its bare/ and composited/ folders.

    settings_e2e.py <app_tests> <app_grab_key>  (the desktop checks' shared arguments)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desk  # noqa: E402

KEYS = ("--gtest_filter=SectionsTest.TheRecorderTakesKeysTypedOnTheDisplay"
        ":StickersTest.PastesFromAnotherProgramThroughTheDisplaysClipboard"
        ":DesktopKeys.KeysThatCameWhileARequestWaitedAreHeard")
SCREEN = "--gtest_filter=SettingsOnScreen.EverySectionIsDrawnReadable"


def run(tests, env, gtest_filter, count):
    done = subprocess.run([tests, gtest_filter], env=env, cwd=os.path.dirname(tests), timeout=600,
                          capture_output=True, text=True)
    print(done.stdout[-4000:], done.stderr[-4000:])
    if "[  SKIPPED ]" in done.stdout or f"[  PASSED  ] {count} test" not in done.stdout:
        print("FAILED: the checks did not all run and pass")
        return 1
    return done.returncode


def main():
    tests = os.path.abspath(sys.argv[1])
    missing = [t for t in ("Xvfb", "xdotool", "xclip", "xsetroot", "xcompmgr") if not shutil.which(t)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return desk.SKIP
    started = []
    home = tempfile.mkdtemp(prefix="vova-settings-e2e-")
    try:
        env = desk.app_env(home)
        env.update(VOVA_TEST_PLATFORM="xcb", VOVA_TYPED_KEYS="1")
        env["DISPLAY"] = desk.start_display(started, env)
        failed = run(tests, env, KEYS, 3)
        # A flat root colour: black on the screen is then the application's own.
        subprocess.run(["xsetroot", "-solid", "#6f8f9f"], env=env, check=True, timeout=10)
        for composited in (False, True):
            screen = dict(env, VOVA_SETTINGS_SCREEN="1")
            if composited:
                started.append(subprocess.Popen(["xcompmgr"], env=env, stderr=subprocess.DEVNULL))
            # The shots of each run kept apart, the bare ones not written over.
            if env.get("VOVA_E2E_SHOTS"):
                screen["VOVA_E2E_SHOTS"] = os.path.join(env["VOVA_E2E_SHOTS"], "composited" if composited else "bare")
                os.makedirs(screen["VOVA_E2E_SHOTS"], exist_ok=True)
            failed |= run(tests, screen, SCREEN, 1)
        return failed
    finally:
        for p in reversed(started):
            if p.poll() is None:
                desk.stop(p)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
