#!/usr/bin/env python3
"""A file dragged from another program onto the folder window's path field: its folder replaces
what was typed there; a drag of a file that is gone is refused and leaves the field as it was."""
import os
import shutil

import desktop

FIELD_X = 780  # a column through the path field's right end, past any path it shows


def drag_from(s, path, log, to):
    """Drags the file from the other program onto the point; returns how the drag ended."""
    source = s.start_other(s.drag_source, "--files", path, log=log)
    wid = s.wait_window("^drag-source$", what="the drag source's window")
    s.run("xdotool", "windowmove", "--sync", wid, "1250", "200", check=False)
    x, y, width, height = s.geometry(wid)
    s.drag((x + width // 2, y + height // 2), to)
    if source.wait_end(15) is None:
        raise desktop.RoadFailed("the drag never ended")
    with open(source.log.name, "rb") as f:
        return f.read().decode(errors="replace").strip().splitlines()[-1:] or [""]


def settled(s, wid):
    """The window's inside once the window manager and the window's own fitting have placed it."""
    deadline = desktop.time.monotonic() + 10
    last = s.geometry(wid)
    while desktop.time.monotonic() < deadline:
        desktop.time.sleep(0.3)
        now = s.geometry(wid)
        if now == last:
            return now
        last = now
    raise desktop.RoadFailed(f"the window {s.title(wid)!r} never came to rest")


def field_point(s, finder):
    """The middle of the path field: the first white run down the window's top rows."""
    x, y, _, _ = settled(s, finder)
    picture = s.screen()
    if picture is None:
        raise desktop.RoadFailed("the screen could not be read")
    column = x + FIELD_X
    white = [row for row in range(max(0, y - 40), y + 120) if min(picture.pixel(column, row)) > 245]
    fields = [run for run in desktop.runs(white) if run[1] - run[0] >= 8]
    if not fields:
        raise desktop.RoadFailed("no path field at the top of the folder window")
    return column, (fields[0][0] + fields[0][1]) // 2


def field_text(s, finder):
    """The path field's text, copied out of it as a user would."""
    s.activate(finder)
    s.key("ctrl+a", "ctrl+c", "End")
    deadline = desktop.time.monotonic() + 10
    while True:
        copied = s.run("xclip", "-o", "-selection", "clipboard", check=False)
        if copied or desktop.time.monotonic() > deadline:
            return copied
        desktop.time.sleep(0.2)


@desktop.road("folder_field_drop", limit=150)
def walk(s):
    s.drag_source = os.environ.get("KORIMADO_DRAG_SOURCE")
    if not s.drag_source or not os.access(s.drag_source, os.X_OK):
        raise desktop.RoadSkipped("the drag source helper (desktop_drag_source) is not built")
    if not shutil.which("xclip"):
        raise desktop.RoadSkipped("xclip is not installed (scripts/install-deps installs it)")
    s.write("tree/inner/notes.txt", b"a file in the folder\n")
    s.write("notes.txt", b"outside the tree\n")
    s.start(s.path("notes.txt"))
    window = s.wait_window(r"^notes\.txt")
    s.place(window)
    s.key("ctrl+alt+shift+f")  # フォルダ内を検索・置換…
    finder = s.wait_window("^フォルダ内検索$", what="the folder search window")
    s.place(finder, width=920, height=620)
    s.key("ctrl+a")
    s.type("/typed/half")

    ended = drag_from(s, s.path("tree/inner/notes.txt"), "drag-file.log", field_point(s, finder))
    if ended != ["dropped"]:
        raise desktop.RoadFailed(f"the path field did not take the dropped file (the drag ended {ended})")
    s.shot("file-dropped-on-the-field")
    text = field_text(s, finder)
    if text != s.path("tree/inner"):
        raise desktop.RoadFailed(f"the path field holds {text!r} after the drop, not the file's folder")

    ended = drag_from(s, s.path("tree/gone.txt"), "drag-gone.log", field_point(s, finder))
    if ended != ["refused"]:
        raise desktop.RoadFailed(f"the path field took a file that is gone (the drag ended {ended})")
    text = field_text(s, finder)
    if text != s.path("tree/inner"):
        raise desktop.RoadFailed(f"a refused drop changed the path field to {text!r}")
