#!/usr/bin/env python3
"""English set in Japanese is spell-checked: with spelling on, 「これはreceiveです」 shows no underline
while 「これはrecieveです」 gets a red one. The find panel is worked by its access keys alone: Alt+L
into the replace field, Alt+A for すべて置換; the misspelling is replaced, its underline goes, and
the file saved holds the text as replaced."""
import time

import desktop

RIGHT = "これはreceiveです"
WRONG = "これはrecieveです"


def red(picture, box):
    """Pixels of the box tinted with the underline's red (a wavy line is drawn smoothed)."""
    return sum(n for colour, n in picture.colours(box).items()
               if colour[0] > 120 and colour[0] - colour[1] > 50 and colour[0] - colour[2] > 50)


def wait_red(s, box, check, what, timeout=20):
    deadline = time.monotonic() + timeout
    count = None
    while time.monotonic() < deadline:
        picture = s.screen()
        count = red(picture, box) if picture else None
        if count is not None and check(count):
            s.shot(what)
            return count
        time.sleep(0.4)
    s.shot(what)
    raise desktop.RoadFailed(f"{what}: the text shows {count} red pixels")


@desktop.road("spelling_japanese", limit=180)
def walk(s):
    s.write("note.txt", b"")
    s.start(s.path("note.txt"))
    window = s.wait_window(r"^note\.txt")
    s.place(window)
    x, y, width, height = s.geometry(window)
    text = (x + 75, y + 95, int(width * 0.38), height // 3)  # the editor pane, below its header

    s.type(RIGHT)
    s.key("Return")
    s.type("wrld")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after typing")
    s.key("alt+v", "k")  # 入力中にスペルを確認
    wait_red(s, text, lambda n: n > 20, "a misspelt English word underlined")
    # Gone again: the correct word set in Japanese is checked and passes.
    s.key("shift+Home", "BackSpace")
    wait_red(s, text, lambda n: n == 0, "no underline under the correct word in Japanese")
    s.type(WRONG)
    wait_red(s, text, lambda n: n > 20, "the misspelling inside Japanese underlined")
    s.key("ctrl+s")
    s.expect_file("note.txt", (RIGHT + "\n" + WRONG).encode())

    # The find panel by its access keys: the find field has the keys as it opens.
    s.key("ctrl+alt+f")
    panel = s.wait_window("^検索と置換$", what="the find panel")
    s.activate(panel)
    s.shot("find-panel")
    s.key("alt+f")
    s.key("ctrl+a")
    s.type("recieve")
    s.key("alt+l")
    s.key("ctrl+a")
    s.type("receive")
    s.key("alt+a")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after すべて置換 by its key")
    if s.title(panel) is None or panel not in s.windows():
        raise desktop.RoadFailed("the find panel closed on its access keys")
    s.key("Escape")
    s.wait_gone(panel, what="the find panel after Escape")
    s.activate(window)
    wait_red(s, text, lambda n: n == 0, "no underline once replaced")
    s.key("ctrl+s")
    s.expect_file("note.txt", (RIGHT + "\n" + RIGHT).encode())
