#!/usr/bin/env python3
"""Find next and previous: Ctrl+F, a word and Return select its first match; Ctrl+G walks through
every match in order and wraps from the last to the first; Ctrl+Shift+G wraps back to the last.
Each selection is seen on the screen where its match stands; what is typed then replaces just that
match, on the disk."""
import desktop

TEXT = b"key one\ntwo key\nkey three key\n"
# (line, which of the line's matches) of each match, in the text's order
MATCHES = [(0, 0), (1, 0), (2, 0), (2, 1)]


def selected(s, base, box, lines, name):
    """Where the selection stands: (line, left x) from the pixels that differ from the picture
    without a selection."""
    picture = s.shot(name)
    rows = picture.differing_rows(base, box, least=4)
    if not rows:
        raise desktop.RoadFailed(f"{name}: nothing is selected on the screen")
    middle = (rows[0] + rows[-1]) // 2
    line = next((i for i, (top, bottom) in enumerate(lines) if top - 3 <= middle <= bottom + 3), None)
    if line is None or rows[-1] - rows[0] > (lines[0][1] - lines[0][0]) * 3:
        raise desktop.RoadFailed(f"{name}: the selection covers rows {rows[0]}..{rows[-1]}, not one line of {lines}")
    band = (box[0], rows[0], box[2], rows[-1] - rows[0] + 1)
    columns = [x for x in range(band[0], band[0] + band[2])
               if picture.differing(base, (x, band[1], 1, band[3])) >= 2]
    return line, columns[0]


@desktop.road("find_navigation", limit=180)
def walk(s):
    s.write("keys.txt", TEXT)
    s.start(s.path("keys.txt"))
    window = s.wait_window(r"^keys\.txt")
    s.place(window)
    x, y, width, height = s.geometry(window)
    box = (x + 75, y + 95, int(width * 0.38), height // 3)
    s.key("ctrl+Home")
    base = s.shot("unselected")
    lines = [run for run in desktop.runs(base.rows_with_ink(box), gap=2) if run[1] - run[0] >= 8][:3]
    if len(lines) != 3:
        raise desktop.RoadFailed(f"the editor shows {len(lines)} lines of text, not 3, in {box}: {desktop.runs(base.rows_with_ink(box), gap=2)}")

    s.key("ctrl+f")
    panel = s.wait_window("^検索と置換$", what="the find panel")
    s.run("xdotool", "windowmove", "--sync", panel, "1210", "40", check=False)
    s.activate(panel)
    s.type("key")
    s.key("Return")
    s.activate(window)

    seen = [selected(s, base, box, lines, "match-1")]
    for n in range(2, 6):  # the three others, then round to the first
        s.key("ctrl+g")
        seen.append(selected(s, base, box, lines, f"next-{n}"))
    s.key("ctrl+shift+g")  # back round from the first to the last
    seen.append(selected(s, base, box, lines, "previous-wrapped"))
    s.key("ctrl+shift+g")
    seen.append(selected(s, base, box, lines, "previous"))

    expected = [0, 1, 2, 3, 0, 3, 2]
    got_lines = [line for line, _ in seen]
    if got_lines != [MATCHES[i][0] for i in expected]:
        raise desktop.RoadFailed(f"the selection went through the lines {got_lines}, "
                                 f"not {[MATCHES[i][0] for i in expected]} (the matches {expected})")
    # The third line's two matches, told apart by where they stand on it.
    third, fourth = seen[2][1], seen[3][1]
    if not fourth > third + 30 or seen[5][1] != fourth or seen[6][1] != third:
        raise desktop.RoadFailed(f"on the third line the selection stood at x {[seen[i][1] for i in (2, 3, 5, 6)]}: "
                                 "not the first match, the second, the second again, the first")
    if seen[4] != seen[0]:
        raise desktop.RoadFailed(f"after the last match Ctrl+G selected {seen[4]}, not the first match {seen[0]}")

    s.key("ctrl+g")  # the last match again, which the typing replaces
    s.type("LAST")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    s.expect_file("keys.txt", b"key one\ntwo key\nkey three LAST\n")
