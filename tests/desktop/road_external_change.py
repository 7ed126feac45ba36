#!/usr/bin/env python3
"""A file changed by another program while open: silently taken in while unedited; while edited, saving
is refused with a warning and the other program's text stays; after a reload the save goes through."""
import time

import desktop

THEIRS = b"written by another program\n"


def status_message_ems(s, window, picture):
    """The length of the message on the status band's second row, in full-width characters: its
    ink's width over its height (one em for this text)."""
    x, y, width, height = s.geometry(window)
    # The window's lower edge, found on the screen: the size reported may count the frame.
    bottom = next((row for row in range(y + height // 2, picture.height)
                   if sum(picture.pixel(x + width // 4, row)) < 60), picture.height)
    band = (x + 8, bottom - 80, width // 2, 78)
    ground = picture.pixel(x + 5, bottom - 40)
    rows = [run for run in desktop.runs(picture.rows_with_ink(band, background=ground, tolerance=30), gap=2)
            if 8 <= run[1] - run[0] <= 30]
    if len(rows) < 2:
        return 0
    top, bottom = rows[-1]
    columns = picture.columns_with_ink((band[0], top, band[2], bottom - top + 1), background=ground, tolerance=30)
    return (columns[-1] - columns[0] + 1) / (bottom - top + 1) if columns else 0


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
    # The warning "外部で更新されています。再読み込みか別名保存を選んでください。" takes the status band's
    # second row: 31 full-width characters where the preview's note stood.
    before = status_message_ems(s, window, s.shot("edited"))
    if 28 <= before <= 34:
        raise desktop.RoadFailed(f"the status band shows a message of the warning's length ({before:.1f}) before any change")
    rewrite(s, THEIRS)
    deadline = time.monotonic() + 30
    while not 28 <= (shown := status_message_ems(s, window, s.shot("warned"))) <= 34:
        if time.monotonic() > deadline:
            raise desktop.RoadFailed(f"no warning took the status band when the file changed under an edit: its "
                                     f"message is {shown:.1f} characters long, the warning 31")
        time.sleep(0.3)
    s.key("ctrl+s")
    warning = s.wait_dialog("^Korimado$", [window], what="the refusal to overwrite")
    s.shot("refusal")
    if s.read("shared.txt") != THEIRS:
        raise desktop.RoadFailed(f"the save overwrote the other program's text: {s.read('shared.txt')!r}")
    s.key("Return")
    s.wait_gone(warning, what="the refusal")

    # ディスクから再読み込み… from the quick actions, answered 戻す: the editor holds their text.
    s.activate(window)
    s.command("再読み込み")
    revert = s.wait_dialog("^Korimado$", [window], what="the reload question")
    s.shot("reload-question")
    s.key("Return")  # 戻す
    s.wait_gone(revert, what="the reload question")
    s.wait_title(window, lambda t: "*" not in t, what="a clean title after the reload")
    s.activate(window)
    s.key("ctrl+Home")
    s.type("b ")
    s.key("ctrl+s")
    s.expect_file("shared.txt", b"b " + THEIRS)
