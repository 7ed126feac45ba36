#!/usr/bin/env python3
"""Many windows: forty files open at once, each in its window, with no stand of the main thread
over 250 ms of work. A window left in the background since it opened, brought forward, takes a
key of the テキスト menu (行を複製, Ctrl+Shift+D) to its own file and to no other; so does one from
the middle, and the first one's file keeps what it had. Its menu bar shows the テキスト menu."""
import os

import desktop

# Many windows are a dimension that grows: the main thread's work per action stays bounded.
os.environ.setdefault("KORIMADO_WATCHDOG_FAIL_MS", "250")

COUNT = 40


def name(number):
    return f"w{number:02d}.txt"


def duplicate_line_in(s, number):
    window = s.wait_window(rf"^{name(number)}", what=f"the window of {name(number)}")
    s.activate(window)
    s.key("ctrl+shift+d")
    s.key("ctrl+s")
    s.expect_file(name(number), f"line {number}\nline {number}\n".encode())
    return window


@desktop.road("many_windows", limit=240)
def walk(s):
    for number in range(COUNT):
        s.write(name(number), f"line {number}\n".encode())
    s.start(*[s.path(name(number)) for number in range(COUNT)])
    s.wait_window(rf"^{name(COUNT - 1)}", what="the last file's window")

    first = duplicate_line_in(s, 0)
    s.place(first)
    x, y, width, _ = s.geometry(first)
    before = s.shot("first-forward")
    # The テキスト menu opens from the menu bar of the window that was in the background.
    s.key("alt+t")
    opened = s.shot("text-menu")
    if opened.differing(before, (x, y + 20, min(width, 500), 300)) < 500:
        raise desktop.RoadFailed("Alt+T in the window brought forward shows no テキスト menu")
    s.key("Escape")

    duplicate_line_in(s, COUNT // 2)
    for number in (0, COUNT // 2 + 1, COUNT - 1):
        expected = f"line {number}\n" * (2 if number == 0 else 1)
        if s.read(name(number)) != expected.encode():
            raise desktop.RoadFailed(f"{name(number)} holds {s.read(name(number))!r}, not {expected!r}")
