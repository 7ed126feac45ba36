#!/usr/bin/env python3
"""Starts that cannot show a window say so: without a display a Japanese message and status 1 (no
abort); -h is --help; "korimado --" and a self-test flag without its suite open the untitled
document, and a later start still reaches that program."""
import os
import signal
import subprocess

import desktop


def run_alone(s, *args, env=None):
    result = subprocess.run([s.binary, *args], env=env or s.env, capture_output=True, timeout=60,
                            cwd=s.home, stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


@desktop.road("start_without_window", limit=180)
def walk(s):
    no_display = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    code, _, err = run_alone(s, "notes.txt", env=no_display)
    if code == -signal.SIGABRT or code != 1:
        raise desktop.RoadFailed(f"a start without a display ended with {code}: {err.strip()}")
    if "ディスプレイが見つかりません" not in err or "Reinstalling" in err:
        raise desktop.RoadFailed(f"a start without a display said: {err.strip()}")

    code, out, err = run_alone(s, "-h")
    if code != 0 or not out.startswith("使い方: korimado"):
        raise desktop.RoadFailed(f"-h answered {code}: {out.strip()} {err.strip()}")
    if s.windows():
        raise desktop.RoadFailed(f"-h showed a window: {s.titles()}")

    s.start("--")
    window = s.wait_window("^名称未設定", what="the untitled document after korimado --")
    s.place(window)
    picture = s.shot("untitled-after-dashes")
    x, y, width, height = s.geometry(window)
    if picture.ink((x, y, width // 2, 30)) < 50:
        raise desktop.RoadFailed("the untitled document's window shows no menu bar")

    # A later start of the user's reaches the running program and shows its file.
    s.write("later.txt", b"opened later\n")
    later = s.start(s.path("later.txt"))
    s.wait_window(r"^later\.txt", what="the file of a later start")
    if later.wait_end(20) != 0:
        raise desktop.RoadFailed("the later start did not hand its file over and end")
    for program in s.programs:
        program.end_group()
    s.programs = []

    # A self-test flag without --ui-self-test is no self-test: the untitled document, again.
    s.start("--exit-after-tests")
    s.wait_window("^名称未設定", what="the untitled document after a stray self-test flag")
    s.shot("untitled-after-stray-flag")
