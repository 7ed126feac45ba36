#!/usr/bin/env python3
"""Windows fit the screen: on 1366 × 768 at scale 1 and on 1600 × 1000 at scale 2 (QT_SCALE_FACTOR=2)
the document window opens inside the screen with its title bar and status line, also with a frame
saved on a larger screen; it can be made as small as the screen holds; the find panel fits; a new window steps away from
the one it would cover."""
import json
import os
import sys
import time

import desktop


def inside(s, wid, what):
    """The window's frame (with openbox's title bar) lies on the screen; its inside as (x, y, width,
    height) on the screen."""
    info = {}
    for line in s.run("xwininfo", "-id", wid).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    width, height = int(info["Width"]), int(info["Height"])
    # The window manager's frame: left, right, top (the title bar), bottom.
    extents = s.run("xprop", "-id", wid, "_NET_FRAME_EXTENTS", check=False).partition("=")[2]
    left, right, top, bottom = [int(v) for v in extents.split(",")] if extents.strip() else (0, 0, 0, 0)
    if x - left < 0 or y - top < 0 or x + width + right > s.screen_size[0] or y + height + bottom > s.screen_size[1]:
        raise desktop.RoadFailed(f"{what} lies outside the {s.screen_size[0]} × {s.screen_size[1]} screen: "
                                 f"{width} × {height} at {x},{y} in a frame of {left},{right},{top},{bottom}")
    return x, y, width, height


def settled(s, wid, before, timeout=5):
    """Waits until the window's geometry has left before and held still, or the time is up."""
    deadline = time.monotonic() + timeout
    last = s.geometry(wid)
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = s.geometry(wid)
        if now == last and now != before:
            return now
        last = now
    return last


def walk(s):
    # A frame saved on a 2560 × 1600 screen.
    os.makedirs(os.path.join(s.root, "config", "Korimado"), exist_ok=True)
    with open(os.path.join(s.root, "config", "Korimado", "defaults.json"), "w") as f:
        json.dump({"WindowFrame Korimado.document": {"type": "string", "value": "-300 -200 2400 1500"}}, f)
    s.write("notes.txt", b"".join(b"line %d of the notes\n" % n for n in range(1, 80)))
    s.start(s.path("notes.txt"))
    window = s.wait_window(r"^notes\.txt")
    time.sleep(1)
    x, y, width, height = inside(s, window, "the document window")
    picture = s.shot("document")
    # The status line along the window's bottom is drawn.
    if picture.ink((x + 10, y + height - height // 8, width // 2, height // 8 - 4)) < 20:
        raise desktop.RoadFailed("the status line at the window's bottom is not drawn")

    # Made small by the user: it goes well below the screen's size.
    s.activate(window)
    before = s.geometry(window)
    # Without --sync: a window already at its smallest does not change, and --sync would wait for it.
    s.run("xdotool", "windowsize", window, "600", "380", check=False)
    settled(s, window, before)
    s.shot("made-small")
    _, _, small_width, small_height = inside(s, window, "the document window made small")
    # At scale 1 its smallest size (1000 × 480) is well inside the screen; at scale 2 that would be
    # 2000 × 960 pixels: there it goes down to what the screen holds.
    if not s.scale and (small_width >= width or small_height >= height):
        raise desktop.RoadFailed(f"the document window cannot be made smaller than {small_width} × {small_height}")

    s.activate(window)
    s.key("ctrl+f")
    panel = s.wait_dialog("^検索と置換$", [window], what="the find panel")
    inside(s, panel, "the find panel")
    s.shot("find-panel")
    s.key("Escape")
    s.wait_gone(panel, what="the find panel after Escape")

    # A new window does not land on the one it would cover.
    s.activate(window)
    known = s.windows()
    s.key("ctrl+shift+n")  # 新規ウインドウ
    fresh = s.wait_dialog("^名称未設定", known, what="the new window")
    time.sleep(0.8)
    s.shot("new-window")
    inside(s, fresh, "the new window")
    if inside(s, fresh, "the new window")[:2] == inside(s, window, "the first window")[:2]:
        raise desktop.RoadFailed("the new window covers the first one exactly")


def main():
    for name, screen, scale in (("screen_fit_1366", (1366, 768), None), ("screen_fit_scale2", (1600, 1000), 2)):
        try:
            with desktop.Session(name, 150, None, screen, scale) as session:
                walk(session)
        except desktop.RoadSkipped as skipped:
            print(f"{name}: skipped: {skipped}")
            sys.exit(desktop.SKIP)
        except desktop.RoadFailed as failed:
            print(f"{name}: FAILED: {failed}", file=sys.stderr)
            sys.exit(1)
        print(f"{name}: passed")


main()
