#!/usr/bin/env python3
"""The editor and the preview side by side: the editor draws the text, the preview the rendered page
(its heading taller than its paragraph); words typed into the heading widen the page's heading and
leave its paragraph as it was."""
import desktop

TEXT = "# A heading of the page\n\nA paragraph under the heading, in body text.\n"


def blocks(picture, box):
    """The runs of rows that hold ink, each as (top, height, left, width)."""
    found = []
    for first, last in desktop.runs(picture.rows_with_ink(box)):
        columns = picture.columns_with_ink((box[0], first, box[2], last - first + 1))
        found.append((first, last - first + 1, columns[0], columns[-1] - columns[0] + 1))
    return found


def rendered(page):
    """Whether the blocks are a heading over a paragraph."""
    return len(page) == 2 and page[0][1] >= page[1][1] * 1.3


@desktop.road("preview", limit=150)
def walk(s):
    s.write("page.md", TEXT)
    s.start(s.path("page.md"))
    window = s.wait_window(r"^page\.md")
    s.place(window)
    s.key("ctrl+2")  # 2カラム
    x, y, width, height = s.geometry(window)
    # Below the panes' headers, right of the line numbers; the panes split the window in two.
    editor = (x + 75, y + 95, int(width * 0.40), height // 2)
    preview = (x + int(width * 0.52), y + 100, int(width * 0.45), height // 2)

    try:
        picture = s.wait_screen(lambda p: rendered(blocks(p, preview)), timeout=20, what="the rendered page")
    except desktop.RoadFailed:
        picture = s.shot("split")
        page = blocks(picture, preview)
        if len(page) != 2:
            raise desktop.RoadFailed(f"the preview shows {len(page)} blocks of text, not a heading and a paragraph")
        raise desktop.RoadFailed(f"the preview's first block ({page[0][1]} px) is not a heading over its "
                                 f"paragraph ({page[1][1]} px): the page is not rendered")
    lines = blocks(picture, editor)
    if len(lines) != 2:
        raise desktop.RoadFailed(f"the editor shows {len(lines)} lines of text, not the file's two")
    page = blocks(picture, preview)
    print(f"editor lines {lines}, preview blocks {page}")

    # The page follows the text: the heading takes the typed words in, the paragraph stays.
    heading, paragraph = page
    s.key("ctrl+Home", "End")
    s.type(" too")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")

    def followed(p):
        now = blocks(p, preview)
        return (rendered(now) and now[0][3] >= heading[3] + 30
                and abs(now[1][3] - paragraph[3]) <= 2 and abs(now[1][0] - paragraph[0]) <= 2)

    try:
        s.wait_screen(followed, timeout=20, what="the page after the edit")
    except desktop.RoadFailed:
        now = blocks(s.shot("after-edit"), preview)
        raise desktop.RoadFailed(f"the preview did not follow the edit of its heading: blocks {now}, "
                                 f"before the edit {page}")
