#!/usr/bin/env python3
"""Five windows (one untitled with text), different modes and selections; Ctrl+Q, start without
files: the five come back as they were, each where it stood and as large (a.txt moved and resized
by X, b.txt not: b.txt is not put where a.txt went; c.md maximised). The same after SIGTERM (d.txt
moved then); a start with a file opens that one only, and the next start without files still brings
the five back."""
import re
import signal
import time

import desktop

LONG = "x" * 180
TEXT = "second line here\nthird\n" + LONG + "\n"
DRAFT = "draft text never saved"
# Each window's title, how its mode and selection are set, and the text selected.
WINDOWS = [
    (r"^a\.txt", ["ctrl+1", "shift+End"], "second line here"),  # edit mode
    (r"^b\.txt", ["Down", "shift+End"], "third"),  # the first start's split mode
    (r"^c\.md", ["ctrl+3"], None),  # preview
    (r"^d\.txt", ["ctrl+1", "Home"] + ["Right"] * 6 + ["shift+Right"] * 4, "beta"),
    (r"^名称未設定", ["ctrl+2", "End"] + ["shift+Left"] * 5, "saved"),
]
TITLES = [pattern for pattern, _, _ in WINDOWS]


def ended(s, program, how):
    status = program.wait_end(20)
    if status is None:
        raise desktop.RoadFailed(f"{how} did not end the program; windows: {s.titles()}")
    if status != 0:
        raise desktop.RoadFailed(f"{how} ended the program with status {status}")


def rows_apart(first, first_box, second, second_box, least=30, tolerance=40):
    """How many rows of two windows' insides, each taken where its window stood, differ in at least
    least pixels: the window manager may put a window back a title bar higher or lower."""
    # The bottom rows are left out: there the window manager's frame edge lies, above or below.
    width, height = min(first_box[2], second_box[2]), min(first_box[3], second_box[3]) - 40
    count = 0
    for row in range(height):
        a = (first_box[1] + row) * first.width + first_box[0]
        b = (second_box[1] + row) * second.width + second_box[0]
        mine, theirs = first.raw[a * 3:(a + width) * 3], second.raw[b * 3:(b + width) * 3]
        if mine == theirs:
            continue
        differing = sum(1 for i in range(0, len(mine), 3)
                        if abs(mine[i] - theirs[i]) + abs(mine[i + 1] - theirs[i + 1]) + abs(mine[i + 2] - theirs[i + 2])
                        > tolerance)
        count += differing >= least
    return count


def settled(s, wid, timeout=30):
    """The screen once the window, placed where every window of the road goes, stops changing (a
    preview draws after its window shows)."""
    s.place(wid)
    box = s.geometry(wid)
    deadline = time.monotonic() + timeout
    last = s.screen()
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = s.screen()
        if last is not None and now is not None and rows_apart(now, box, last, box) < 8:
            return s.shot(re.sub(r"\W+", "", s.title(wid) or "window")) or now, box
        last = now
    raise desktop.RoadFailed(f"the window {s.title(wid)!r} never stopped changing")


def alike(s, before, wid, what):
    """Waits until the window looks as it did before the end (a preview needs time to draw)."""
    picture, before_box = before
    s.place(wid)
    box = s.geometry(wid)
    # Rows where a few pixels differ are the blinking caret; a mode or a selection changes whole rows.
    seen = []

    def same(now):
        seen.append(rows_apart(now, box, picture, before_box))
        return seen[-1] < 8

    try:
        s.wait_screen(same, timeout=30, what=what)
    except desktop.RoadFailed:
        raise desktop.RoadFailed(f"{what}: {seen[-1] if seen else '?'} rows differ from before the end "
                                 f"(inside {box}, before {before_box})")


# Under openbox the inside comes back where it was, to the pixel so far; a few pixels more would be
# the window manager's own rounding, a title bar (20) would be the frame counted twice.
PLACE_TOLERANCE = 6
SIZE_TOLERANCE = 2


def move(s, wid, x, y, width, height):
    """Moves and resizes the window by X, as a user's drag would; its inside as it then stands."""
    s.run("xdotool", "windowsize", "--sync", wid, str(width), str(height))
    s.run("xdotool", "windowmove", "--sync", wid, str(x), str(y), check=False)
    time.sleep(0.5)
    return s.geometry(wid)


def stands(s, wid, expected, what, away_from=None):
    """The window's inside matches expected (x, y, width, height) within the tolerances, and (when
    given) lies a clear distance from away_from, where another window went."""
    seen = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        seen = s.geometry(wid)
        near = all(abs(a - b) <= PLACE_TOLERANCE for a, b in zip(seen[:2], expected[:2]))
        same_size = all(abs(a - b) <= SIZE_TOLERANCE for a, b in zip(seen[2:], expected[2:]))
        if near and same_size:
            break
        time.sleep(0.3)
    else:
        raise desktop.RoadFailed(f"{what} came back at {seen}, not at {expected}")
    if away_from is not None and all(abs(a - b) <= PLACE_TOLERANCE for a, b in zip(seen[:2], away_from[:2])):
        raise desktop.RoadFailed(f"{what} came back at {seen}, where the moved window stood ({away_from})")
    print(f"{what}: kept {expected}, back at {seen}")


def only_the_five(s):
    windows = s.windows()
    titles = [s.title(w) for w in windows]
    for pattern in TITLES:
        if not any(re.search(pattern, t or "") for t in titles):
            raise desktop.RoadFailed(f"no window {pattern!r} came back; windows: {titles}")
    if len(windows) != len(TITLES):
        raise desktop.RoadFailed(f"{len(windows)} windows instead of the five kept (a question?): {titles}")


def check_selections(s):
    for pattern, _, selected in WINDOWS:
        if selected is None:
            continue
        wid = s.wait_window(pattern)
        s.place(wid)
        copied = s.copied("ctrl+c", what=f"the selection of {pattern}")
        if copied != selected:
            raise desktop.RoadFailed(f"{pattern} came back with {copied!r} selected, not {selected!r}")


@desktop.road("session_restore", limit=220)
def walk(s):
    for name in ("a.txt", "b.txt"):
        s.write(name, TEXT)
    s.write("c.md", "# 見出し\n\n本文の段落。\n")
    s.write("d.txt", "alpha beta gamma\n")

    first = s.start()
    untitled = s.wait_window(r"^名称未設定", what="the untitled window of a first start")
    s.place(untitled)
    s.type(DRAFT)
    # A later start hands its files to this one, as a file manager's does.
    handed = s.start(*(s.path(n) for n in ("a.txt", "b.txt", "c.md", "d.txt")))
    ended(s, handed, "handing the files over")
    for pattern in TITLES:
        s.wait_window(pattern)
    # The last file's window takes the focus once it shows: only then do the others keep theirs.
    last = s.wait_window(r"^d\.txt")
    deadline = time.monotonic() + 20
    while s.run("xdotool", "getactivewindow", check=False).strip() != last and time.monotonic() < deadline:
        time.sleep(0.2)
    before = {}
    for pattern, keys, _ in WINDOWS:
        wid = s.wait_window(pattern)
        s.place(wid)
        s.key(*keys)
        before[pattern] = settled(s, wid)
    if rows_apart(*before[r"^a\.txt"], *before[r"^b\.txt"]) < 50:
        raise desktop.RoadFailed("the edit mode and the split mode look alike: the pictures cannot tell the modes apart")
    # a.txt moved and made smaller by X; b.txt stays where the road placed every window.
    moved = move(s, s.wait_window(r"^a\.txt"), 260, 170, 1000, 600)
    unmoved = s.geometry(s.wait_window(r"^b\.txt"))
    maximised = s.wait_window(r"^c\.md")
    s.activate(maximised)
    s.command("拡大／縮小")
    s.wait_title(maximised, lambda _: s.geometry(maximised)[2] > 1400, what="c.md maximised")
    whole = s.geometry(maximised)
    s.shot("before-quit")

    s.activate(s.wait_window(r"^a\.txt"))
    s.key("ctrl+q")
    ended(s, first, "Ctrl+Q")

    second = s.start()
    for pattern in TITLES:
        s.wait_window(pattern, what=f"{pattern} brought back")
    only_the_five(s)
    stands(s, s.wait_window(r"^a\.txt"), moved, "a.txt, moved before Ctrl+Q")
    stands(s, s.wait_window(r"^b\.txt"), unmoved, "b.txt, not moved", away_from=moved)
    stands(s, s.wait_window(r"^c\.md"), whole, "c.md, maximised")
    s.activate(s.wait_window(r"^c\.md"))
    s.command("拡大／縮小")
    for pattern in TITLES:
        alike(s, before[pattern], s.wait_window(pattern), f"{pattern.strip('^')} as it was")
    check_selections(s)
    wid = s.wait_window(r"^名称未設定")
    s.place(wid)
    if s.copied("ctrl+a", "ctrl+c", what="the untitled text") != DRAFT:
        raise desktop.RoadFailed(f"the untitled text came back as {s.clipboard()!r}")
    # The second opening of a file still saves: typing replaces the restored selection.
    wid = s.wait_window(r"^b\.txt")
    s.place(wid)
    s.type("Z")
    s.key("ctrl+s")
    s.expect_file("b.txt", ("second line here\nZ\n" + LONG + "\n").encode())
    s.shot("restored")

    moved = move(s, s.wait_window(r"^d\.txt"), 330, 120, 1050, 640)
    second.kill(signal.SIGTERM)
    ended(s, second, "SIGTERM")
    third = s.start()
    for pattern in TITLES:
        s.wait_window(pattern, what=f"{pattern} brought back after SIGTERM")
    only_the_five(s)
    stands(s, s.wait_window(r"^d\.txt"), moved, "d.txt, moved before SIGTERM")
    alike(s, before[r"^a\.txt"], s.wait_window(r"^a\.txt"), "a.txt in its edit mode after SIGTERM")
    wid = s.wait_window(r"^名称未設定")
    s.place(wid)
    if s.copied("ctrl+a", "ctrl+c", what="the untitled text after SIGTERM") != DRAFT:
        raise desktop.RoadFailed(f"the untitled text came back after SIGTERM as {s.clipboard()!r}")
    s.shot("after-sigterm")
    s.activate(s.wait_window(r"^d\.txt"))
    s.key("ctrl+q")
    ended(s, third, "Ctrl+Q after SIGTERM")

    fourth = s.start(s.path("d.txt"))
    s.wait_window(r"^d\.txt", what="the one file named")
    # Launching is done once the file's window takes the keys: a word typed shows in its title.
    s.type("q")
    s.wait_title(s.wait_window(r"^d\.txt"), lambda t: t.endswith("*"), what="the edited mark in d.txt")
    s.key("BackSpace")
    others = [s.title(w) for w in s.windows() if not re.search(r"^d\.txt", s.title(w) or "")]
    if others:
        raise desktop.RoadFailed(f"a start with one file showed other windows too: {others}")
    s.shot("one-file")
    s.key("ctrl+s")
    s.wait_title(s.wait_window(r"^d\.txt"), lambda t: "*" not in t, what="d.txt saved")
    s.key("ctrl+q")
    ended(s, fourth, "Ctrl+Q of the start with one file")

    s.start()
    for pattern in TITLES:
        s.wait_window(pattern, what=f"{pattern} still kept after a start with one file")
    only_the_five(s)
