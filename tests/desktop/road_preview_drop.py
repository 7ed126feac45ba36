#!/usr/bin/env python3
"""Files dropped onto the preview open: onto its half in 2カラム and onto the whole window in
プレビュー; text dropped onto the preview, which cannot take it, is refused."""
import os
import time

import desktop

PAGE = "# A page\n\nIts paragraph.\n"


def drag_from(s, *args, log, to):
    """Drags what the other program offers from its window to the point; how the drag ended."""
    source = s.start_other(s.drag_source, *args, log=log)
    wid = s.wait_window("^drag-source$", what="the drag source's window")
    s.run("xdotool", "windowmove", "--sync", wid, "1250", "820", check=False)
    time.sleep(0.3)
    x, y, width, height = s.geometry(wid)
    s.drag((x + width // 2, y + height // 2), to)
    if source.wait_end(15) is None:
        raise desktop.RoadFailed("the drag never ended")
    with open(source.log.name, "rb") as f:
        return f.read().decode(errors="replace").strip().splitlines()[-1:] or [""]


def wait_preview_drawn(s, box, name):
    deadline = time.monotonic() + 30
    while True:
        picture = s.shot(name)
        if len(desktop.runs(picture.rows_with_ink(box))) >= 2 or time.monotonic() > deadline:
            return picture
        time.sleep(1)


@desktop.road("preview_drop", limit=200)
def walk(s):
    s.drag_source = os.environ.get("KORIMADO_DRAG_SOURCE")
    if not s.drag_source or not os.access(s.drag_source, os.X_OK):
        raise desktop.RoadSkipped("the drag source helper (desktop_drag_source) is not built")
    s.write("page.md", PAGE)
    s.write("incoming/first.txt", b"dropped on the preview half\n")
    s.write("incoming/second.txt", b"dropped on the preview mode\n")
    s.start(s.path("page.md"))
    window = s.wait_window(r"^page\.md")
    s.place(window, width=1100, height=760)
    s.key("ctrl+2")  # 2カラム
    x, y, width, height = s.geometry(window)
    preview = (x + int(width * 0.55), y + 100, int(width * 0.4), height // 3)
    wait_preview_drawn(s, preview, "split")

    ended = drag_from(s, "--text", "words for nobody", log="drag-text.log",
                      to=(x + int(width * 0.75), y + height // 2))
    if ended != ["refused"]:
        raise desktop.RoadFailed(f"the preview took dropped text (the drag ended {ended})")
    if s.read("page.md") != PAGE.encode():
        raise desktop.RoadFailed("the text drop changed the document")

    ended = drag_from(s, "--files", s.path("incoming/first.txt"), log="drag-first.log",
                      to=(x + int(width * 0.75), y + height // 2))
    if ended != ["dropped"]:
        raise desktop.RoadFailed(f"the preview half did not take the file (the drag ended {ended})")
    s.wait_window(r"^first\.txt", what="the window of the file dropped on the preview half")
    s.shot("first-opened")

    s.activate(window)
    s.key("ctrl+3")  # プレビュー: the whole window is the page
    wait_preview_drawn(s, (x + 40, y + 100, width - 80, height // 3), "preview-mode")
    ended = drag_from(s, "--files", s.path("incoming/second.txt"), log="drag-second.log",
                      to=(x + width // 2, y + height // 2))
    if ended != ["dropped"]:
        raise desktop.RoadFailed(f"the preview mode did not take the file (the drag ended {ended})")
    opened = s.wait_window(r"^second\.txt", what="the window of the file dropped in the preview mode")
    s.place(opened, width=1100, height=760)
    picture = s.shot("second-opened")
    ox, oy, owidth, oheight = s.geometry(opened)
    if not desktop.runs(picture.rows_with_ink((ox + 75, oy + 95, owidth // 3, oheight // 3))):
        raise desktop.RoadFailed("the dropped file's window shows no text")
