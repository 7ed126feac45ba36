#!/usr/bin/env python3
"""Three hundred thousand carets: in a file of 300,000 lines, 一致箇所をすべて選択 (検索 menu, Alt+S then S)
selects "key" on every line, and each line shown is highlighted; one typed letter replaces all of
them, the lines shown get shorter, no highlight is left and a caret stands on every line; saved,
every line holds the letter. The watchdog fails the road on a stand of the main thread."""
import os
import time

import desktop

# A key at every caret is work in proportion to the carets, never a layout of every caret's line.
os.environ.setdefault("KORIMADO_WATCHDOG_FAIL_MS", "250")

COUNT = 300_000
TEXT = "".join(f"key {n % 10}\n" for n in range(COUNT))
TYPED = "".join(f"x {n % 10}\n" for n in range(COUNT))


def text_rows(picture, box):
    return [run for run in desktop.runs(picture.rows_with_ink(box), gap=2) if run[1] - run[0] >= 6]


def wait_lines_changed(s, base, box, lines, name, what, timeout=30):
    """Waits until every line of text shown in base differs from it (all but one, where the caret
    blinks); returns the picture."""
    deadline = time.monotonic() + timeout
    while True:
        picture = s.shot(name)
        rows = set(picture.differing_rows(base, box, least=3))
        changed = [(top, bottom) for top, bottom in lines if any(top <= row <= bottom for row in rows)]
        if len(changed) >= len(lines) - 1:
            return picture
        if time.monotonic() > deadline:
            raise desktop.RoadFailed(f"{what}: {len(changed)} of the {len(lines)} lines shown changed")
        time.sleep(0.3)


@desktop.road("many_carets", limit=240)
def walk(s):
    s.write("keys.txt", TEXT)
    s.start(s.path("keys.txt"))
    window = s.wait_window(r"^keys\.txt", timeout=60)
    s.place(window)
    x, y, width, height = s.geometry(window)
    box = (x + 75, y + 95, int(width * 0.38), height // 3)

    s.key("ctrl+f")
    panel = s.wait_window("^検索と置換$", what="the find panel")
    s.run("xdotool", "windowmove", "--sync", panel, "1210", "40", check=False)
    s.activate(panel)
    s.type("key")
    s.key("Return")
    s.activate(window)
    s.key("ctrl+Home")
    base = s.shot("caret-at-start")
    lines = text_rows(base, box)
    if len(lines) < 8:
        raise desktop.RoadFailed(f"the editor shows {len(lines)} lines of text in {box}")

    s.key("alt+s")
    s.key("s")
    # Every line shown has its word highlighted.
    selected = wait_lines_changed(s, base, box, lines, "all-selected", "一致箇所をすべて選択")

    s.type("x")
    s.wait_title(window, lambda t: t.endswith("*"), timeout=30, what="the edited mark after typing")
    # The lines shown get shorter than before ("x 0" for "key 0").
    ground = base.background(box)
    before = base.columns_with_ink(box)
    deadline = time.monotonic() + 30
    while True:
        typed = s.shot("typed")
        after = typed.columns_with_ink(box)
        if after and before and after[-1] < before[-1] - 8:
            break
        if time.monotonic() > deadline:
            raise desktop.RoadFailed(f"the lines shown end at x {after[-1] if after else None}, "
                                     f"before typing at {before[-1] if before else None}: not shorter")
        time.sleep(0.3)
    # The highlight's colour: the commonest one the selection brought.
    plain, lit = base.colours(box), selected.colours(box)
    highlight = max(lit, key=lambda c: lit[c] - plain.get(c, 0))
    if lit[highlight] - plain.get(highlight, 0) < 50 * len(lines):
        raise desktop.RoadFailed(f"the selections show {lit[highlight]} pixels of their colour {highlight}")
    left = typed.colours(box).get(highlight, 0)
    if left > plain.get(highlight, 0) + 20:
        raise desktop.RoadFailed(f"{left} pixels of the highlight {highlight} are left after typing")
    # A caret after the letter on every line: their bars join into one column from top to bottom.
    inked = {column: len(typed.rows_with_ink((column, box[1], 1, box[3]), background=ground)) for column in after}
    if max(inked.values()) < box[3] * 0.9:
        raise desktop.RoadFailed(f"no caret stands after the typed letter on every line shown: the column most inked "
                                 f"holds {max(inked.values())} of {box[3]} rows")

    s.key("ctrl+s")
    data = s.wait_file("keys.txt", lambda d: d.startswith(b"x "), timeout=60, what="the typed letters saved")
    if data != TYPED.encode():
        lost = sum(1 for line in data.decode(errors="replace").splitlines() if not line.startswith("x "))
        raise desktop.RoadFailed(f"the saved file has {lost} lines without the typed letter ({len(data)} bytes)")
