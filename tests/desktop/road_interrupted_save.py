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
    second = s.start(s.path("copy/a.txt"))
    question = s.wait_dialog("^Korimado$", known, timeout=45, what="the question about the cut-off save")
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

    # Cut off once more: at the question, Return keeps what is on disk, and the old text stays kept.
    s.key("ctrl+q")
    if second.wait_end(20) is None:
        raise desktop.RoadFailed("the program did not quit")
    s.env["KORIMADO_KILL_AT_SAVE_POINT"] = "in-place-half-written"
    third = s.start(s.path("notes/a.txt"))
    del s.env["KORIMADO_KILL_AT_SAVE_POINT"]
    window = s.wait_window(r"^a\.txt")
    s.activate(window)
    s.key("ctrl+a")
    s.type("another short text\n")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    if third.wait_end(20) is None:
        raise desktop.RoadFailed("the second save was not stopped at its point")
    mixed_again = s.read("notes/a.txt")
    known = s.windows()
    fourth = s.start(s.path("notes/a.txt"))
    question = s.wait_dialog("^Korimado$", known, timeout=45, what="the question about the second cut-off save")
    s.key("Return")  # このまま開く
    s.wait_gone(question, what="the question")
    s.wait_window(r"^a\.txt")
    s.shot("kept-as-it-is")
    s.expect_file("notes/a.txt", mixed_again)
    if len(hidden(s, "notes")) != 3:
        raise desktop.RoadFailed(f"the old text is not kept after このまま開く: {hidden(s, 'notes')}")
    s.key("ctrl+q")
    if fourth.wait_end(20) is None:
        raise desktop.RoadFailed("the program did not quit")

    # Mended by hand as cp does (the same file, a whole text): the next open asks nothing.
    with open(s.path("notes/a.txt"), "r+b") as mended:
        mended.truncate(0)
        mended.write(OLD)
    known = s.windows()
    s.start(s.path("copy/a.txt"))
    window = s.wait_window(r"^a\.txt", what="the window of the mended file")
    s.shot("mended-opened")
    asked = [w for w in s.windows() if w not in known and w != window]
    if asked:
        raise desktop.RoadFailed(f"a question came for a mended file: {[s.title(w) for w in asked]}")
    s.expect_file("copy/a.txt", OLD)
    if len(hidden(s, "notes")) != 1:
        raise desktop.RoadFailed(f"the record of the mended file was kept: {hidden(s, 'notes')}")
