#!/usr/bin/env python3
"""A file with a second name whose save dies halfway: the next open, through the other name, says the
last save was cut off and offers the old text; taking it puts the old text back whole, and only the
mixture it replaced is left hidden beside the file."""
import os

import desktop

OLD = b"".join(b"old line %03d of the first version\n" % i for i in range(400))


def hidden(s, folder):
    return sorted(name for name in os.listdir(s.path(folder)) if name.startswith("."))


@desktop.road("interrupted_save", limit=150)
def walk(s):
    s.write("notes/a.txt", OLD)
    os.makedirs(s.path("copy"))
    os.link(s.path("notes/a.txt"), s.path("copy/a.txt"))

    # The save stops halfway through writing the file in place, as a crash would stop it.
    s.env["KORIMADO_KILL_AT_SAVE_POINT"] = "in-place-half-written"
    first = s.start(s.path("notes/a.txt"))
    del s.env["KORIMADO_KILL_AT_SAVE_POINT"]
    window = s.wait_window(r"^a\.txt")
    s.place(window)
    s.key("ctrl+a")
    s.type("short new text\n")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    if first.wait_end(20) is None:
        raise desktop.RoadFailed("the save was not stopped at its point")
    mixed = s.read("copy/a.txt")
    if mixed in (OLD, b"short new text\n"):
        raise desktop.RoadFailed("the stopped save left a whole file; the road needs a cut-off one")
    if len(hidden(s, "notes")) != 2:
        raise desktop.RoadFailed(f"no copy of the old text and record beside the file: {hidden(s, 'notes')}")

    # Opened again through its other name: the question comes before any window.
    known = s.windows()
    s.start(s.path("copy/a.txt"))
    question = s.wait_new_window(known, timeout=45, what="the question about the cut-off save")
    s.shot("cut-off-question")
    s.key("Tab", "space")  # 保存前の内容に戻す; Return keeps what is on disk
    s.wait_gone(question, what="the question")
    window = s.wait_window(r"^a\.txt")
    s.shot("old-text-back")
    s.expect_file("copy/a.txt", OLD)
    s.expect_file("notes/a.txt", OLD)
    if os.stat(s.path("notes/a.txt")).st_nlink != 2:
        raise desktop.RoadFailed("the two names are no longer one file")
    # The mixture the file held is kept beside it, and nothing else.
    kept = hidden(s, "notes")
    if len(kept) != 1 or hidden(s, "copy") or s.read("notes/" + kept[0]) != mixed:
        raise desktop.RoadFailed(f"hidden files left: {kept + hidden(s, 'copy')}")
    records = [p for p in s.files_under("data") if "Interrupted Saves" in p]
    if records:
        raise desktop.RoadFailed(f"records of the save left: {records}")

    # A save now goes through in place: both names have it.
    s.activate(window)
    s.key("ctrl+Home")
    s.type("x")
    s.key("ctrl+s")
    s.expect_file("notes/a.txt", b"x" + OLD)
    s.expect_file("copy/a.txt", b"x" + OLD)
