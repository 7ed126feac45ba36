#!/usr/bin/env python3
"""Type misspelt words with spelling off: nothing is underlined. Turn 入力中にスペルを確認 on from the
表示 menu by its access keys (Alt+V, then K): the misspelt words get red underlines. Turn it off
the same way: they go. The file saved holds only what was typed."""
import time

import desktop


def red(picture, box):
    """Pixels of the box tinted with the underline's red (a wavy line is drawn smoothed)."""
    return sum(n for colour, n in picture.colours(box).items()
               if colour[0] > 120 and colour[0] - colour[1] > 50 and colour[0] - colour[2] > 50)


def wait_red(s, box, check, what, timeout=20):
    deadline = time.monotonic() + timeout
    count = None
    while time.monotonic() < deadline:
        picture = s.shot(what)
        count = red(picture, box)
        if check(count):
            return count
        time.sleep(0.5)
    raise desktop.RoadFailed(f"{what}: the text shows {count} red pixels")


@desktop.road("spelling", limit=150)
def walk(s):
    s.write("note.txt", b"")
    s.start(s.path("note.txt"))
    window = s.wait_window(r"^note\.txt")
    s.place(window)
    x, y, width, height = s.geometry(window)
    text = (x + 75, y + 95, int(width * 0.38), height // 3)  # the editor pane, below its header

    s.type("Helo wrld today ")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after typing")
    typed = s.shot("typed")
    if typed.ink(text) < 50:
        raise desktop.RoadFailed("the typed words do not show")
    if red(typed, text) > 0:
        raise desktop.RoadFailed("words are underlined while spelling is off")

    s.key("alt+v")
    s.shot("view-menu")
    s.key("k")
    wait_red(s, text, lambda n: n > 20, "spelling-on")

    s.key("alt+v", "k")
    wait_red(s, text, lambda n: n == 0, "spelling-off")

    s.key("ctrl+s")
    s.expect_file("note.txt", b"Helo wrld today ")
