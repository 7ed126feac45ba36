#!/usr/bin/env python3
"""A file changed by another program while open: silently taken in while unedited; while edited, saving
is refused with a warning and the other program's text stays; after a reload the save goes through."""
import desktop

THEIRS = b"written by another program\n"


def rewrite(s, data):
    # As an editor or a build does: a new file renamed over the old one.
    path = s.path("shared.txt")
    with open(path + ".new", "wb") as f:
        f.write(data)
    desktop.os.replace(path + ".new", path)


def first_line(s, window):
    """The box of the editor's first line of text, right of the caret at its start."""
    x, y, _, _ = s.geometry(window)
    return (x + 95, y + 100, 440, 36)


@desktop.road("external_change", limit=150)
def walk(s):
    s.write("shared.txt", b"first version\n")
    s.start(s.path("shared.txt"))
    window = s.wait_window(r"^shared\.txt")
    s.place(window)
    line = first_line(s, window)
    shown = s.wait_screen(lambda picture: picture.ink(line) > 0, what="the first version").colours(line)

    # Unedited: the new text is taken in, and what is typed then lands in it.
    rewrite(s, b"second version\n")
    s.wait_screen(lambda picture: picture.colours(line) != shown, what="the second version taken in")
    s.type("a ")
    s.key("ctrl+s")
    s.expect_file("shared.txt", b"a second version\n")
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")

    # Edited: the save is refused and says so; the disk keeps the other program's text.
    s.type("mine ")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    x, y, width, height = s.geometry(window)
    status_line = (x + 5, y + height - 38, 600, 30)
    before = s.shot("edited").colours(status_line)
    rewrite(s, THEIRS)
    s.wait_screen(lambda picture: picture.colours(status_line) != before, what="the status line's warning")
    s.key("ctrl+s")
    warning = s.wait_new_window([window], what="the refusal to overwrite")
    s.shot("refusal")
    if s.read("shared.txt") != THEIRS:
        raise desktop.RoadFailed(f"the save overwrote the other program's text: {s.read('shared.txt')!r}")
    s.key("Return")
    s.wait_gone(warning, what="the refusal")

    # ディスクから再読み込み… from the quick actions, answered 戻す: the editor holds their text.
    s.activate(window)
    s.command("再読み込み")
    revert = s.wait_new_window([window], what="the reload question")
    s.shot("reload-question")
    s.key("Return")  # 戻す
    s.wait_gone(revert, what="the reload question")
    s.wait_title(window, lambda t: "*" not in t, what="a clean title after the reload")
    s.activate(window)
    s.key("ctrl+Home")
    s.type("b ")
    s.key("ctrl+s")
    s.expect_file("shared.txt", b"b " + THEIRS)
