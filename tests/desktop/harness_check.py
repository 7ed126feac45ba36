#!/usr/bin/env python3
"""The harness itself: a road that fails in any way ends with its own message, a picture, the logs
(and the stacks of a program that showed nothing), and leaves no process or folder behind.

    python3 -B harness_check.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

ROAD = textwrap.dedent("""
    import os, sys, time
    sys.path.insert(0, {here!r})
    import desktop

    def note(s):
        with open(os.environ["NOTE"], "w") as f:
            f.write(" ".join(str(p.pid) for p in s.services) + "\\n" + s.root + "\\n")

    @desktop.road("harness_" + os.environ["MODE"], limit=int(os.environ.get("LIMIT", "60")))
    def walk(s):
        note(s)
        mode = os.environ["MODE"]
        if mode == "ended":
            program = s.start_other("/bin/sleep", "600", log="sleeper.log")
            program.end_group()
            raise desktop.RoadFailed("the check after the end did not hold")
        if mode == "hung":
            s.run("sleep", "600", timeout=1)
        if mode == "silent":
            s.start_other("/bin/sleep", "600", log="sleeper.log")
            s.wait_window("^never$", timeout=1, what="the window that never comes")
        if mode == "hung_query":
            s.wait_window("^never$", timeout=1, what="the window asked of a hung xdotool")
        if mode == "error":
            {{}}["no such key"]
        if mode == "late":
            while True:
                time.sleep(0.1)
        if mode == "dialog":
            known = s.windows()
            s.start_other("/usr/bin/xmessage", "-title", "another window", "not the question", log="xmessage.log")
            s.wait_dialog("^the question$", known, timeout=4, what="the question")
""")

CASES = {
    # mode: (words the failure must say, files kept beside the pictures)
    "ended": (["harness_ended: FAILED: the check after the end did not hold", "road_harness.py line 17"],
              ["failure.png", "sleeper.log", "xvfb.log"]),
    "hung": (["harness_hung: FAILED: sleep 600 did not return in 1 s"], ["failure.png"]),
    "silent": (["harness_silent: FAILED: no window 'the window that never comes' appeared in 1 s",
                "stacks of sleeper", "Thread 1"], ["failure.png", "stacks-sleeper.txt", "sleeper.log"]),
    "hung_query": (["harness_hung_query: FAILED: no window 'the window asked of a hung xdotool' appeared"],
                   ["failure.png"]),
    "error": (["harness_error: FAILED: KeyError: 'no such key'", "road_harness.py line 26"], ["failure.png"]),
    "late": (["harness_late: FAILED: the road took longer than its limit of 3 s"], ["failure.png"]),
    # A window other than the one waited for is named, not taken for it.
    "dialog": (["harness_dialog: FAILED: the question (titled '^the question$') did not appear in 4 s; "
                "came meanwhile: 'another window'"], ["failure.png"]),
}


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def check(mode, work, faults):
    words, kept = CASES[mode]
    env = dict(os.environ, MODE=mode, NOTE=os.path.join(work, f"{mode}.note"))
    if mode == "late":
        env["LIMIT"] = "3"
    if mode == "hung_query":
        # An xdotool that never answers: the wait still ends with its own message.
        fake = os.path.join(work, "bin")
        os.makedirs(fake, exist_ok=True)
        with open(os.path.join(fake, "xdotool"), "w") as f:
            f.write("#!/bin/sh\nexec sleep 600\n")
        os.chmod(os.path.join(fake, "xdotool"), 0o755)
        env["PATH"] = fake + os.pathsep + env["PATH"]
    result = subprocess.run([sys.executable, "-B", os.path.join(work, "road_harness.py"), "/bin/true",
                             os.path.join(work, "shots")], env=env, capture_output=True, timeout=200)
    said = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    if result.returncode == 77:
        return "skipped: " + said.strip().splitlines()[-1]
    if result.returncode != 1:
        faults.append(f"{mode}: exit status {result.returncode}, not 1")
    for word in words:
        if word not in said:
            faults.append(f"{mode}: the output does not say {word!r}")
    if "flush of closed file" in said:
        faults.append(f"{mode}: the harness failed in its own cleanup")
    folder = os.path.join(work, "shots", f"harness_{mode}")
    names = os.listdir(folder) if os.path.isdir(folder) else []
    for name in kept:
        if not any(n.endswith(name) for n in names):
            faults.append(f"{mode}: {name} was not kept (kept: {sorted(names)})")
    try:
        with open(env["NOTE"]) as f:
            pids, root = f.read().splitlines()[:2]
    except (OSError, ValueError):
        faults.append(f"{mode}: the road never began")
        return said
    for pid in pids.split():
        if alive(int(pid)):
            faults.append(f"{mode}: the service {pid} still runs after the road")
    if os.path.exists(root):
        faults.append(f"{mode}: the session's folder {root} was left behind")
    return said


def check_pictures(faults):
    """The pixel checks count inside and outside their boxes and say where stray marks lie."""
    sys.path.insert(0, HERE)
    import desktop
    width, height = 60, 20
    raw = bytearray(b"\xff" * width * height * 3)

    def paint(x0, x1, y, colour):
        for x in range(x0, x1 + 1):
            raw[(y * width + x) * 3:(y * width + x) * 3 + 3] = bytes(colour)
    # Three words of ink on rows 5-9, a three-column space between the first two; red under the first
    # and the third; a one-column caret at the end, a word of its own.
    for y in range(5, 10):
        paint(2, 12, y, (0, 0, 0))
        paint(16, 27, y, (0, 0, 0))
        paint(35, 45, y, (0, 0, 0))
        paint(50, 50, y, (0, 0, 0))
    paint(2, 12, 11, (220, 30, 30))
    paint(35, 40, 11, (220, 30, 30))
    picture = desktop.Picture(bytes(raw), width, height)
    line = (0, 3, width, 10)
    words = picture.words(line, 3)
    if words != [(2, 3, 26, 10), (35, 3, 11, 10), (50, 3, 1, 10)]:
        faults.append(f"pictures: the words are not split at the widest spaces: {words}")
    if picture.words(line, 4) != [(2, 3, 11, 10), (16, 3, 12, 10), (35, 3, 11, 10), (50, 3, 1, 10)]:
        faults.append(f"pictures: four words are not split at the three widest spaces: {picture.words(line, 4)}")
    if picture.count(line, desktop.underline_red) != 17 or picture.columns_where(line, desktop.underline_red)[-1] != 40:
        faults.append("pictures: the underline's red is not counted where it lies")

    session = desktop.Session.__new__(desktop.Session)
    session.screen = lambda: picture
    session.shot = lambda name: picture
    inside, outside = {"first": (2, 3, 11, 10)}, {"third": (35, 3, 11, 10)}
    try:
        session.wait_marks(desktop.underline_red, inside=inside, outside=outside, least=5, timeout=0, what="check")
        faults.append("pictures: a mark outside its box passed")
    except desktop.RoadFailed as failed:
        if "{'first': '11 at x 2–12'}" not in str(failed) or "{'third': '6 at x 35–40'}" not in str(failed):
            faults.append(f"pictures: the failure does not name the counts inside and outside: {failed}")
    session.shot_count = 0
    try:
        session.wait_screen(lambda p: False, timeout=0, what="the page", seen=lambda p: f"{p.ink(line)} inked")
        faults.append("pictures: a screen that never showed passed")
    except desktop.RoadFailed as failed:
        if "; 192 inked (the screen as it stood: 00-the-page-not-shown.png)" not in str(failed):
            faults.append(f"pictures: the failure does not say what the screen showed: {failed}")
    outside = {"second": (16, 3, 12, 10)}
    if session.wait_marks(desktop.underline_red, inside=inside, outside=outside, least=5, timeout=0) is not picture:
        faults.append("pictures: marks inside alone did not pass")


def main():
    faults = []
    check_pictures(faults)
    for tool in ("Xvfb", "openbox", "xdotool", "import", "convert", "dbus-daemon"):
        if not shutil.which(tool):
            print(f"harness: skipped: {tool} is not installed")
            for fault in faults:
                print(fault, file=sys.stderr)
            return 1 if faults else 77
    work = tempfile.mkdtemp(prefix="korimado-harness-")
    try:
        with open(os.path.join(work, "road_harness.py"), "w") as f:
            f.write(ROAD.format(here=HERE))
        for mode in CASES:
            said = check(mode, work, faults)
            if said.startswith("skipped"):
                print(f"harness: {said}")
                return 77
            if any(fault.startswith(mode + ":") for fault in faults):
                print(f"--- what {mode} said ---\n{said[-4000:]}", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print(fault, file=sys.stderr)
    print("harness: " + ("FAILED" if faults else "passed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
