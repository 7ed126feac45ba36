#!/usr/bin/env python3
"""A folder whose file names are not UTF-8: each sidebar row renames and trashes its own file, and the
folder window's editor takes no typing."""
import os
import time

import desktop

# Names as bytes; each file holds its own name, so that whatever moves can be told by its content.
NAMES = [b"bad\xff.txt", b"bad\xef\xbf\xbd.txt", b"\x82\xa0.txt", b"\x82\xa2.txt"]


def folder(s):
    return os.path.join(s.home.encode(), b"proj")


def on_disk(s):
    """The folder's files: name bytes -> content."""
    found = {}
    for name in os.listdir(folder(s)):
        with open(os.path.join(folder(s), name), "rb") as f:
            found[name] = f.read()
    return found


def trashed(s):
    files = os.path.join(s.env["XDG_DATA_HOME"].encode(), b"Trash", b"files")
    if not os.path.isdir(files):
        return {}
    found = {}
    for name in os.listdir(files):
        with open(os.path.join(files, name), "rb") as f:
            found[name] = f.read()
    return found


def wait_until(check, what, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise desktop.RoadFailed(f"{what} never happened")


def changed(before, after, box):
    """How many pixels of the box differ between two pictures."""
    x, y, w, h = box
    count = 0
    for row in range(y, y + h):
        start, end = (row * before.width + x) * 3, (row * before.width + x + w) * 3
        a, b = before.raw[start:end], after.raw[start:end]
        count += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    return count


def first_row(s, window, rows):
    """The screen y of the sidebar's first row, once the tree shows as many rows as the folder holds
    (so that a refresh after the last operation has come)."""
    x, y, width, height = s.geometry(window)
    names = (x + 45, y + 190, 160, 420)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        bands = desktop.runs(s.shot("rows").rows_with_ink(names), gap=3)
        if len(bands) == rows:
            return (bands[0][0] + bands[0][1]) // 2
        time.sleep(0.2)
    raise desktop.RoadFailed(f"the sidebar never showed {rows} rows")


def row_command(s, window, downs, what):
    """Opens the context menu on the first row and chooses its item downs steps down."""
    x, y, width, height = s.geometry(window)
    row_y = first_row(s, window, len(on_disk(s)))
    menu = (x + 75, row_y + 10, 180, 150)
    closed = s.shot(f"before-menu-{what}")
    # Never where the pointer already is: xdotool's --sync waits for a move.
    s.click(x + 60 + 4 * len(s.shot_names), row_y, button=3)
    s.shot_names.append(what)
    wait_until(lambda: changed(closed, s.shot(f"menu-{what}"), menu) > 3000, "the row's menu")
    s.key(*(["Down"] * downs), "Return")


@desktop.road("odd_names", limit=180)
def walk(s):
    s.shot_names = []
    os.makedirs(folder(s))
    for name in NAMES:
        with open(os.path.join(folder(s), name), "wb") as f:
            f.write(name)
    s.start(s.path("proj"))
    window = s.wait_window(r"^proj", what="the folder's window")
    s.place(window)
    x, y, width, height = s.geometry(window)
    editor = (x + 420, y + 120, 300, 200)

    # The folder window's editor: typing there changes nothing, neither title nor pixels.
    s.click(x + 560, y + 220)
    empty = s.shot("editor-before-typing").ink(editor)
    s.type("typed here")
    s.key("Return")
    s.type("more")
    typed = s.shot("editor-after-typing")
    if "*" in s.title(window):
        raise desktop.RoadFailed(f"the folder window took typing: {s.title(window)!r}")
    if typed.ink(editor) > empty + 20:
        raise desktop.RoadFailed("typed text showed in the folder window's editor")

    # Rename the first row: exactly its own file takes the new name.
    original = on_disk(s)
    row_command(s, window, 3, "rename")
    prompt = s.wait_window("^名前を変更$", what="the rename prompt")
    s.activate(prompt)
    s.key("ctrl+a")
    s.type("renamed.txt")
    s.key("Return")
    now = wait_until(lambda: (lambda d: d if b"renamed.txt" in d else None)(on_disk(s)), "the rename")
    gone = set(original) - set(now)
    if len(gone) != 1 or now[b"renamed.txt"] != list(gone)[0]:
        raise desktop.RoadFailed(f"the rename acted on another file: {sorted(original)} -> {sorted(now)}")
    if any(now[name] != name for name in now if name != b"renamed.txt"):
        raise desktop.RoadFailed("a file that was not renamed changed")
    s.shot("renamed")

    # Trash the rows one at a time: each time exactly the file of that row goes, whole, to the trash.
    for round in range(4):
        before = on_disk(s)
        row_command(s, window, 5, f"trash-{round}")
        alert = s.wait_dialog("^Korimado$", [window], what="the trash question")
        s.activate(alert)
        s.shot(f"trash-question-{round}")
        s.key("Return")
        wait_until(lambda: len(on_disk(s)) == len(before) - 1, "the trash")
        after = on_disk(s)
        gone = set(before) - set(after)
        if len(gone) != 1:
            raise desktop.RoadFailed(f"trashing one row changed {sorted(before)} -> {sorted(after)}")
        name = list(gone)[0]
        if trashed(s).get(name) != before[name]:
            raise desktop.RoadFailed(f"{name!r} is not in the trash as itself: {sorted(trashed(s))}")
        if any(after[n] != before[n] for n in after):
            raise desktop.RoadFailed("a file that was not trashed changed")
        wait_until(lambda: s.windows(r"^proj") and not s.windows("ゴミ箱"), "the question's end")
    if on_disk(s):
        raise desktop.RoadFailed(f"files left: {sorted(on_disk(s))}")
    s.shot("all-trashed")
