#!/usr/bin/env python3
"""English set in Japanese is spell-checked: with spelling on, 「これはreceiveです」 shows no underline
while in 「これはrecieveです」 the misspelt word gets a red one, under it alone and not under the kana
around it. The find panel is worked by its access keys alone: Alt+L into the replace field, Alt+A for
すべて置換; the misspelling is replaced, its underline goes, the caret stays where it was, and the
file saved holds the text as replaced."""
import time

import desktop

RIGHT = "これはreceiveです"
WRONG = "これはrecieveです"


def right_edge(s, line, what):
    """The last inked column of a line, once the text typed shows there (the caret may stand one
    column past it)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        picture = s.screen()
        columns = picture.columns_with_ink(line) if picture else []
        if columns:
            time.sleep(0.3)
            settled = s.screen()
            again = settled.columns_with_ink(line) if settled else []
            if again and abs(again[-1] - columns[-1]) <= 2:
                return max(columns[-1], again[-1])
        time.sleep(0.2)
    raise desktop.RoadFailed(f"{what} never showed")


@desktop.road("spelling_japanese", limit=180)
def walk(s):
    s.write("note.txt", b"")
    s.start(s.path("note.txt"))
    window = s.wait_window(r"^note\.txt")
    s.place(window)
    x, y, width, height = s.geometry(window)
    text = (x + 75, y + 95, int(width * 0.38), height // 3)  # the editor pane, below its header

    # A line left empty between the two keeps each line's underline in a box of its own.
    s.type(RIGHT)
    s.key("Return", "Return")
    s.type("wrld")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after typing")
    found = desktop.lines(s.shot("typed"), text)
    if len(found) != 2:
        raise desktop.RoadFailed(f"the two typed lines show as {len(found)} lines of ink: {found}")
    # A line and a half from the top of each line's ink: its underline, not the next line's.
    pitch = (found[1][0] - found[0][0]) // 2
    first = (text[0], found[0][0] - 4, text[2], pitch + pitch // 2)
    third = (text[0], found[1][0] - 4, text[2], pitch + pitch // 2)
    start = s.shot("lines").columns_with_ink(first)[0]

    s.key("alt+v", "k")  # 入力中にスペルを確認
    s.wait_marks(desktop.underline_red, inside={"wrld": third}, outside={"the correct line": first},
                 what="a misspelt English word underlined")
    # Gone again: the correct word set in Japanese is checked and passes.
    s.key("shift+Home", "BackSpace")
    s.wait_marks(desktop.underline_red, outside={"the correct line": first, "the emptied line": third},
                 what="no underline under the correct word in Japanese")
    # Typed in three parts, to learn where the English word lies between the kana.
    s.type(WRONG[:3])
    before = right_edge(s, third, "これは typed")
    s.type(WRONG[3:-2])
    after = right_edge(s, third, "the English word typed")
    s.type(WRONG[-2:])
    line_top, line_height = third[1], third[3]
    s.wait_marks(desktop.underline_red,
                 inside={"recieve": (before + 1, line_top, after - before, line_height)},
                 outside={"これは": (start - 2, line_top, before - start - 1, line_height),
                          "です": (after + 4, line_top, text[0] + text[2] - after - 4, line_height),
                          "the correct line": first},
                 what="the misspelling inside Japanese underlined, alone")
    s.key("ctrl+s")
    s.expect_file("note.txt", (RIGHT + "\n\n" + WRONG).encode())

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
    s.wait_marks(desktop.underline_red, outside={"the text": text}, what="no underline once replaced")
    # The caret stood at the end before the replacement and stands there after it.
    s.type("!")
    s.key("ctrl+s")
    s.expect_file("note.txt", (RIGHT + "\n\n" + RIGHT + "!").encode())
