#!/usr/bin/env python3
"""Japanese typed through fcitx5 and mozc: nihongo composes at the caret without editing the document,
converts and commits as 日本語, and saves; undo once takes the whole commit away. mozc refuses to run
as root: the bus, fcitx5 and the program run as nobody."""
import time

import desktop
import ime

ime.require("japanese_input")


def right_edge(picture, box):
    columns = picture.columns_with_ink(box)
    return columns[-1] if columns else None


@desktop.road("japanese_input", limit=150, user=ime.session_user("japanese_input"))
def walk(s):
    ime.start(s)
    s.write("nihon.txt", "ここに書く\n")
    s.start(s.path("nihon.txt"))
    window = s.wait_window(r"^nihon\.txt")
    s.place(window)
    x, y, width, height = s.geometry(window)
    text = (x + 75, y + 95, int(width * 0.38), height // 3)  # the editor pane, below its header
    shown = s.wait_screen(lambda p: p.rows_with_ink(text), what="the file's text")
    top, bottom = desktop.runs(shown.rows_with_ink(text))[0]
    # The upper half of the first line: the input method's candidate list opens below the caret.
    line = (text[0], top - 1, text[2], (bottom - top) // 2 + 1)
    before = right_edge(shown, line)
    # The width of a full-width character, from the five of ここに書く.
    advance = (before - shown.columns_with_ink(line)[0] + 1) / 5

    # Asked until fcitx5 says Japanese input is on: on a busy machine it is on the bus some seconds
    # before it can turn anything on, and the first asks fail.
    s.run("fcitx5-remote", "-o", check=False)
    deadline = time.monotonic() + 30
    while (state := s.run("fcitx5-remote", check=False).strip()) != "2":
        if time.monotonic() > deadline:
            raise desktop.RoadFailed(f"fcitx5 would not turn Japanese input on for the editor (state {state!r})")
        time.sleep(0.5)
        s.run("fcitx5-remote", "-o", check=False)

    # にほんご, four full-width characters, stands at the caret ahead of the text and pushes it right.
    s.type("nihongo", delay=80)
    try:
        # All four: on a busy machine the screen may be read while the last keys are on their way.
        composing = s.wait_screen(lambda p: (right_edge(p, line) or 0) >= before + 3.5 * advance, what="the composition")
    except desktop.RoadFailed:
        raise desktop.RoadFailed(f"the composition did not show at the caret: the line ends at "
                                 f"{right_edge(s.shot('composing'), line)}, {before} before typing")
    composed = right_edge(composing, line)
    if s.title(window).endswith("*"):
        raise desktop.RoadFailed("composing edited the document before anything was committed")

    # 日本語 takes the place of にほんご: one character narrower.
    s.key("space", delay=150)
    try:
        s.wait_screen(lambda p: before + 2.5 * advance <= (right_edge(p, line) or 0) <= composed - advance / 2,
                      what="the conversion")
    except desktop.RoadFailed:
        raise desktop.RoadFailed(f"the conversion did not show: the line ends at {right_edge(s.shot('converted'), line)}, "
                                 f"{composed} while composing")
    if s.title(window).endswith("*"):
        raise desktop.RoadFailed("converting edited the document before anything was committed")
    s.key("Return", delay=150)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark of the commit")
    s.shot("committed")
    s.run("fcitx5-remote", "-c")
    s.key("ctrl+s")
    s.expect_file("nihon.txt", "日本語ここに書く\n".encode())
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")
    s.key("ctrl+z")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after one undo")
    s.key("ctrl+s")
    s.expect_file("nihon.txt", "ここに書く\n".encode())
