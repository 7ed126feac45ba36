#!/usr/bin/env python3
"""Open a folder; the sidebar lists its files but not the hidden one; a file opened from it comes as a
tab of the folder's window; edit, save; then Save As into another folder, after which the document
lives there: the next save goes to the new file and the old one keeps its text."""
import desktop


@desktop.road("folder_sidebar", limit=150)
def walk(s):
    s.write("project/alpha.txt", b"alpha\n")
    s.write("project/beta.txt", b"beta\n")
    s.write("project/.hidden.txt", b"hidden\n")  # sorted first when shown: the keys below would open it
    s.write("elsewhere/keep.txt", b"unrelated\n")
    s.start(s.path("project"))
    window = s.wait_window(r"^project", what="the folder's window")
    s.place(window)
    frame = s.geometry(window)
    s.shot("folder")

    # Into the tree's empty half below its two rows, then to the second file by keys; Return opens it.
    x, y, width, height = frame
    s.click(x + 100, y + height // 2)
    s.key("Home", "Down", "Return")
    opened = s.wait_window(r"\.txt", what="a file opened from the sidebar")
    if not s.title(opened).startswith("beta.txt"):
        raise desktop.RoadFailed(f"Return on the sidebar's second row opened {s.title(opened)!r}, not beta.txt: "
                                 f"the sidebar lists more than alpha.txt and beta.txt")
    s.wait_no_window(r"^project", what="the folder's window, behind the file's tab")
    if s.geometry(opened) != frame:
        raise desktop.RoadFailed(f"beta.txt opened at {s.geometry(opened)}, not as a tab in the folder's "
                                 f"window at {frame}")
    s.shot("opened-from-sidebar")
    s.activate(opened)
    s.type("edited ")
    s.wait_title(opened, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    s.expect_file("project/beta.txt", b"edited beta\n")
    s.wait_title(opened, lambda t: "*" not in t, what="a saved title")

    s.key("ctrl+shift+s")
    panel = s.wait_window("^名前を付けて保存$", what="the save panel")
    s.activate(panel)
    s.shot("save-panel")
    s.key("ctrl+a")
    s.type(s.path("elsewhere", "copy.txt"))
    s.key("Return")
    s.expect_file("elsewhere/copy.txt", b"edited beta\n")
    s.wait_gone(panel, what="the save panel")
    copy = s.wait_window(r"^copy\.txt", what="the window titled with its new name")
    s.activate(copy)
    s.key("ctrl+End")
    s.type("more")
    s.wait_title(copy, lambda t: t.endswith("*"), what="the edited mark on the saved copy")
    s.key("ctrl+s")
    s.expect_file("elsewhere/copy.txt", b"edited beta\nmore")
    if s.read("project/beta.txt") != b"edited beta\n" or s.read("elsewhere/keep.txt") != b"unrelated\n":
        raise desktop.RoadFailed("Save As, or the save after it, changed another file")
