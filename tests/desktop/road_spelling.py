#!/usr/bin/env python3
"""Type misspelt words with spelling off: nothing is underlined. Turn 入力中にスペルを確認 on from the
表示 menu by its access keys (Alt+V, then K): the misspelt words get red underlines and the word
spelt right none. Turn it off the same way: they go. The file saved holds only what was typed."""
import desktop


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
    s.key("Home")  # the caret out of the words' way
    typed = s.shot("typed")
    s.key("End")
    found = desktop.lines(typed, text)
    if not found:
        raise desktop.RoadFailed("the typed words do not show")
    # The line down to where a second line would start, so that an underline below it counts.
    top, bottom = found[0][0] - 2, found[0][1] + (found[0][1] - found[0][0]) // 2 + 4
    line = (text[0], top, text[2], bottom - top)
    words = typed.words(line, 3)
    if len(words) != 3:
        raise desktop.RoadFailed(f"the line does not show three words apart but {len(words)}: {words}")
    wrong = {"Helo": words[0], "wrld": words[1]}
    right = {"today": words[2], "below the line": (text[0], bottom, text[2], text[1] + text[3] - bottom)}
    everywhere = {"the text": text}

    s.wait_marks(desktop.underline_red, outside=everywhere, timeout=2, what="no underline while spelling is off")
    s.key("alt+v")
    s.shot("view-menu")
    s.key("k")
    s.wait_marks(desktop.underline_red, inside=wrong, outside=right, what="the misspelt words underlined, alone")
    s.key("alt+v", "k")
    s.wait_marks(desktop.underline_red, outside=everywhere, what="no underline once spelling is off again")

    s.key("ctrl+s")
    s.expect_file("note.txt", b"Helo wrld today ")
