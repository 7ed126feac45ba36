#!/usr/bin/env python3
"""A file of a hundred thousand lines: it opens, Ctrl+End shows its end, and the line numbers there
stand whole in the gutter (six digits, none cut off at its edge); a line typed at the end is saved
with every other line as it was."""
import desktop

COUNT = 100_000
TEXT = "".join(f"line {n}\n" for n in range(1, COUNT)) + f"line {COUNT}"


@desktop.road("long_file", limit=180)
def walk(s):
    s.write("long.txt", TEXT)
    s.start(s.path("long.txt"))
    window = s.wait_window(r"^long\.txt", timeout=60)
    s.place(window)
    x, y, width, height = s.geometry(window)

    top = s.shot("top")
    s.key("ctrl+End")
    s.wait_title(window, lambda t: True)
    # Scrolled when the picture of the text has changed and settles.
    deadline = desktop.time.monotonic() + 20
    end = s.shot("end")
    middle = (x, y + 95, width // 2, height // 2)
    while end.differing(top, middle) < 500:
        if desktop.time.monotonic() > deadline:
            raise desktop.RoadFailed("Ctrl+End did not scroll to the end of the file")
        desktop.time.sleep(0.3)
        end = s.shot("end")

    # The lines, from the ink of the gutter and the text's start (the scroll bar stays outside).
    # The editor ends where the status band's colour begins, below the last line.
    ground = end.pixel(x + 300, y + 200)
    bottom = next(row for row in range(y + 200, y + height)
                  if sum(abs(a - b) for a, b in zip(end.pixel(x + 300, row), ground)) > 10)
    area = (x + 2, y + 95, 300, bottom - 2 - (y + 95))
    rows = [run for run in desktop.runs(end.rows_with_ink(area), gap=2) if run[1] - run[0] >= 6]
    if len(rows) < 5:
        raise desktop.RoadFailed(f"the end of the file shows {len(rows)} lines")
    inks = []
    for top_row, bottom_row in rows[-2:]:
        columns = desktop.runs(end.columns_with_ink((area[0], top_row, area[2], bottom_row - top_row + 1)), gap=12)
        if len(columns) < 2:
            raise desktop.RoadFailed(f"a line at the end shows no number beside its text: ink in columns {columns}")
        inks.append(columns)
    (above, _), (last, text) = inks[0][:2], inks[1][:2]
    # 100000 below 99999: one digit wider, right-aligned with it, and clear of the window's edge
    # and of the text.
    five, six = above[1] - above[0] + 1, last[1] - last[0] + 1
    if not 1.1 * five <= six <= 1.3 * five:
        raise desktop.RoadFailed(f"the last line number is {six} pixels wide under one of five digits {five} wide: "
                                 "not six digits whole")
    if abs(last[1] - above[1]) > 2:
        raise desktop.RoadFailed(f"the last line number ends at x {last[1]}, the one above at {above[1]}")
    if last[0] <= x + 2:
        raise desktop.RoadFailed("the last line number is cut off at the window's left edge")
    if last[1] + 4 >= text[0]:
        raise desktop.RoadFailed("the last line number runs into the text")

    s.type(" end")
    s.key("ctrl+s")
    data = s.wait_file("long.txt", lambda d: d.endswith(b" end"), timeout=20, what="the typed end saved")
    if data != (TEXT + " end").encode():
        raise desktop.RoadFailed(f"the saved file differs from the original beyond the typed end ({len(data)} bytes)")
