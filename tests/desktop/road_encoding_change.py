#!/usr/bin/env python3
"""An encoding changed from the window and then from a script: a UTF-8 file is turned into Shift JIS
with the status line's encoding pop-up and saved, then into EUC-JP by a script and saved again; the
pop-up shows each change and the disk holds the text in each encoding."""
import json

import desktop

TEXT = "日本語のテキストです。\n漢字とかな\n"


def pickers(s, window, picture):
    """The status line's pop-ups on its first row, right to left: (left x, right x, middle y)."""
    x, y, width, height = s.geometry(window)
    rows = {}
    for middle in range(y + height - 20, y + height - 100, -1):
        row = (x + width // 2, middle - 2, width // 2 - 4, 5)
        ground = picture.pixel(x + width // 2, middle)
        found = [run for run in desktop.runs(picture.columns_with_ink(row, background=ground, tolerance=20), gap=3)
                 if run[1] - run[0] > 30]
        # The line-ending pop-up is narrow ("LF"), the encoding one beside it wide.
        if len(found) >= 2 and found[-1][1] - found[-1][0] < 90 and found[-2][1] - found[-2][0] > 140:
            rows[middle] = found
        elif rows:
            break
    if rows:
        middle = sorted(rows)[len(rows) // 2]
        return [(left, right, middle) for left, right in reversed(rows[middle])]
    raise desktop.RoadFailed("the status line shows no encoding pop-up beside the line-ending one")


@desktop.road("encoding_change", limit=180)
def walk(s):
    s.write("memo.txt", TEXT.encode("utf-8"))
    s.start(s.path("memo.txt"))
    window = s.wait_window(r"^memo\.txt")
    s.place(window)
    before = s.shot("utf-8")
    left, right, middle = pickers(s, window, before)[1]
    picker = (left, middle - 8, right - left, 16)

    # From the window: the pop-up opens at UTF-8; two steps down, past UTF-8 with a BOM and the
    # separator, stands Shift JIS.
    known = s.windows()
    s.click((left + right) // 2, middle)
    s.wait_dialog("^Korimado$", known, what="the encoding pop-up's list")  # a list has no title of its own
    s.shot("encoding-list")
    s.key("Down", "Down", "Return")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after choosing Shift JIS")
    chosen = s.shot("shift-jis")
    if chosen.differing(before, picker) < 50:
        raise desktop.RoadFailed("the encoding pop-up still shows what it showed before the choice")
    s.activate(window)
    s.key("ctrl+s")
    s.expect_file("memo.txt", TEXT.encode("cp932"))
    s.wait_title(window, lambda t: "*" not in t, what="a saved title in Shift JIS")

    # From a script: no target, so the front document.
    reply = s.event("cEd1", "Conv", "nEnc=EUC-JP")
    if reply != "true":
        raise desktop.RoadFailed(f"the script's convert answered {reply}")
    encoding = json.loads(s.event("core", "getd", json.dumps(
        {"obj": {"want": "prop", "form": "prop", "seld": {"type": "fenc"},
                 "from": {"obj": {"want": "docu", "form": "indx", "seld": 1}}}})))
    if "EUC" not in encoding:
        raise desktop.RoadFailed(f"after the script's convert the document's encoding is {encoding!r}")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after the script's convert")
    deadline = desktop.time.monotonic() + 10
    while s.shot("euc-jp").differing(chosen, picker) < 50:
        if desktop.time.monotonic() > deadline:
            raise desktop.RoadFailed("the encoding pop-up does not show the script's change")
        desktop.time.sleep(0.3)
    s.activate(window)
    s.key("ctrl+s")
    s.expect_file("memo.txt", TEXT.encode("euc-jp"))
    s.wait_title(window, lambda t: "*" not in t, what="a saved title in EUC-JP")
