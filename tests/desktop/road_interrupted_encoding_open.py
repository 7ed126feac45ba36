#!/usr/bin/env python3
"""The open with a chosen encoding meets a cut-off save as the plain open does: a whole file opens
with no question, a file whose save in place died halfway is asked about before any window shows,
and what the answer leaves on the disk is the old text whole or the mixed one with its copy kept."""
import os

import desktop

OLD = b"".join(b"old line %03d of the first version\n" % i for i in range(400))


def hidden(s, folder):
    return sorted(name for name in os.listdir(s.path(folder)) if name.startswith("."))


def copies(s, folder):
    """The kept copies of old text beside a file: not the record that tells of them."""
    return [name for name in hidden(s, folder) if "keep-" in name and not name.endswith("record.json")]


def open_with_encoding(s, path):
    """ファイル ▸ 文字コードを指定して開く… with path typed into the panel, its encoding left as it is.
    Returns the windows shown before."""
    known = s.windows()
    s.command("文字コードを指定して開く")
    panel = s.wait_dialog("^ファイルの文字コードを指定してください", known, what="the open panel")
    s.activate(panel)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    s.wait_gone(panel, what="the open panel")
    return known


@desktop.road("interrupted_encoding_open", limit=180)
def walk(s):
    s.write("notes/a.txt", OLD)
    os.makedirs(s.path("copy"))
    os.link(s.path("notes/a.txt"), s.path("copy/a.txt"))
    s.write("plain.txt", b"a whole file\n")
    s.write("start.txt", b"where the road begins\n")

    # A save in place stopped halfway, as a crash would stop it.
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
    if mixed in (OLD, b"short new text\n") or len(copies(s, "notes")) != 1:
        raise desktop.RoadFailed("the stopped save left no cut-off file with its copy; the road needs one")

    s.start(s.path("start.txt"))
    window = s.wait_window(r"^start\.txt")
    s.place(window)

    # A whole file: its window and nothing else.
    known = open_with_encoding(s, s.path("plain.txt"))
    opened = s.wait_window(r"^plain\.txt", what="the whole file's window")
    # A question would have come before the window, which waits for its answer.
    extra = [s.title(w) for w in s.windows() if w not in known and w != opened]
    if extra:
        raise desktop.RoadFailed(f"a whole file was met with more than its window: {extra}")
    s.shot("whole-file-no-question")

    # The cut-off one through its other name: the question first, no window of it yet.
    known = open_with_encoding(s, s.path("copy/a.txt"))
    question = s.wait_dialog("^Korimado$", known, timeout=30, what="the question about the cut-off save")
    if s.windows(r"^a\.txt"):
        raise desktop.RoadFailed("the cut-off file's window showed before the question was answered")
    s.shot("cut-off-question")
    if s.title(question) != "Korimado":
        raise desktop.RoadFailed(f"the new window is not a question: {s.title(question)!r}")
    x, y, width, height = s.geometry(question)
    s.wait_screen(lambda p: p.ink((x + 10, y + 10, width - 20, height - 20)) >= 500, what="the question drawn",
                  seen=lambda p: f"{p.ink((x + 10, y + 10, width - 20, height - 20))} inked pixels in it, not 500")
    s.activate(question)
    s.key("Return")
    s.wait_gone(question, what="the question")
    s.wait_window(r"^a\.txt", what="the cut-off file's window")
    s.shot("after-the-answer")
    # Return keeps what the disk holds, and the copy of the old text stays beside it.
    now = s.read("copy/a.txt")
    if now == OLD:
        raise desktop.RoadFailed("Return put the old text back over what the file held")
    if now != mixed:
        raise desktop.RoadFailed("the file holds neither the old text nor what it held before the question")
    kept = copies(s, "notes")
    if len(kept) != 1 or s.read("notes/" + kept[0]) != OLD:
        raise desktop.RoadFailed(f"opened as it is, but the copy of the old text is gone: {hidden(s, 'notes')}")
    if copies(s, "copy"):
        raise desktop.RoadFailed(f"a copy was made beside the other name: {hidden(s, 'copy')}")
    if os.stat(s.path("notes/a.txt")).st_nlink != 2:
        raise desktop.RoadFailed("the two names are no longer one file")
