#!/usr/bin/env python3
"""Drags out to another program: a word selected in the editor and dragged onto another program's
window reaches it as a copy; the editor still shows the word, and its file stays as it was."""
import os

import desktop

TEXT = b"alpha beta gamma\n"


@desktop.road("drag_out", limit=150)
def walk(s):
    target = os.environ.get("KORIMADO_DROP_TARGET")
    if not target or not os.access(target, os.X_OK):
        raise desktop.RoadSkipped("the drop target helper (desktop_drop_target) is not built")
    s.write("words.txt", TEXT)
    received = s.path("received.txt")
    s.start(s.path("words.txt"))
    window = s.wait_window(r"^words\.txt")
    s.place(window, width=1100, height=800)
    x, y, width, height = s.geometry(window)
    text = (x + 75, y + 95, int(width * 0.38), height // 3)  # the editor pane, below its header

    other = s.start_other(target, received, log="drop-target.log")
    drop = s.wait_window("^drop-target$", what="the drop target's window")
    s.run("xdotool", "windowmove", "--sync", drop, "1250", "200", check=False)
    s.activate(window)

    s.key("ctrl+Home", "ctrl+Right", "Right")
    plain = s.shot("caret-before-beta")
    s.key("ctrl+shift+Right")  # "beta" selected
    selected = s.shot("beta-selected")
    lines = desktop.runs(selected.rows_with_ink(text))
    if not lines:
        raise desktop.RoadFailed("the editor shows no text")
    band = (text[0], lines[0][0], text[2], lines[0][1] - lines[0][0] + 1)
    # The selection is what differs on the line from before it: the word's box.
    columns = [px for px in range(band[0], band[0] + band[2])
               if selected.differing(plain, (px, band[1], 1, band[3])) > 0]
    if len(columns) < 10:
        raise desktop.RoadFailed("selecting the word showed no highlight on its line")
    word = (columns[0] + columns[-1]) // 2, (lines[0][0] + lines[0][1]) // 2

    dx, dy, dwidth, dheight = s.geometry(drop)
    s.drag(word, (dx + dwidth // 2, dy + dheight // 2), steps=16)
    s.wait_file("received.txt", lambda data: data == b"beta", timeout=15, what="the word dropped on the other program")
    if not other.running():
        raise desktop.RoadFailed("the drop target ended with the drop")
    s.shot("dropped")

    # The editor still shows the line as it was, the word still selected.
    s.activate(window)
    s.wait_screen(lambda picture: picture.differing(selected, band) < 20, timeout=10,
                  what="the editor showing the word after the drag")
    if s.title(window).endswith("*"):
        raise desktop.RoadFailed(f"the drag out edited the document: its title is {s.title(window)!r}")
    s.key("ctrl+s")
    s.expect_file("words.txt", TEXT)
