#!/usr/bin/env python3
"""Tabs: a file open, Ctrl+T gives a new tab in the same frame; typing goes into the tab shown;
Ctrl+Tab and Ctrl+Shift+Tab go back and forth with the text of each; saving from the second tab writes
its own text to the name given, and the first tab's file keeps its own."""
import desktop

FIRST = b"the first tab's file\n"


def editor_box(s, window):
    x, y, width, height = s.geometry(window)
    return (x + 75, y + 95, int(width * 0.38), height // 3)


def shown_only(s, pattern, hidden, what):
    """The one window of pattern shown, with the other tab's window hidden behind it, and the keys
    going to it: what is typed next lands in the tab shown."""
    window = s.wait_window(pattern, what=what)
    s.wait_no_window(hidden, what=f"the other tab, hidden while {what} is shown")
    deadline = desktop.time.monotonic() + 5
    while {s.run("xdotool", "getactivewindow", check=False).strip(),
           s.run("xdotool", "getwindowfocus", check=False).strip()} != {window}:
        if desktop.time.monotonic() > deadline:
            focus = s.run("xdotool", "getwindowfocus", check=False).strip()
            raise desktop.RoadFailed(f"{what} is shown but the keys go to {s.title(focus) if focus else 'no window'!r}")
        desktop.time.sleep(0.1)
    return window


@desktop.road("tabs", limit=180)
def walk(s):
    s.write("first.txt", FIRST)
    s.start(s.path("first.txt"))
    first = s.wait_window(r"^first\.txt")
    s.place(first)
    frame = s.geometry(first)
    box = editor_box(s, first)
    alone = s.shot("one-tab")

    s.key("ctrl+t")
    second = shown_only(s, "^名称未設定", r"^first\.txt", "the new tab")
    if s.geometry(second) != frame:
        raise desktop.RoadFailed(f"the new tab stands at {s.geometry(second)}, not in the first one's frame {frame}")
    strip = (frame[0], frame[1] + 75, frame[2], 30)  # the tab strip, below the tool bar
    empty = s.shot("two-tabs")
    if empty.differing(alone, strip) < 300:
        raise desktop.RoadFailed("the window shows no strip with the new tab")
    s.type("typed in the second tab")
    s.wait_title(second, lambda t: t.endswith("*"), what="the new tab's edited mark")
    typed = s.shot("second-tab")
    if typed.differing(empty, box) < 200:
        raise desktop.RoadFailed("the text typed into the new tab is not shown")

    s.key("ctrl+Tab")
    shown_only(s, r"^first\.txt", "^名称未設定", "the first tab after Ctrl+Tab")
    back = s.shot("first-again")
    if back.differing(typed, box) < 1000:
        raise desktop.RoadFailed("Ctrl+Tab back to the first tab still shows the second tab's text")
    s.key("ctrl+End")
    s.type("more")
    s.wait_title(first, lambda t: t.endswith("*"), what="the first tab's edited mark: the keys after Ctrl+Tab")

    s.key("ctrl+shift+Tab")
    second = shown_only(s, "^名称未設定", r"^first\.txt", "the second tab after Ctrl+Shift+Tab")
    if s.shot("second-again").differing(typed, box) > 150:
        raise desktop.RoadFailed("the second tab does not show its text again after the way round")

    # Saved from the second tab: its text, under the name given; the first file is not touched.
    known = s.windows()
    s.key("ctrl+s")
    panel = s.wait_dialog("^名前を付けて保存$", known, what="the save panel")
    s.activate(panel)
    s.key("ctrl+a")
    s.type(s.path("second.txt"))
    s.shot("save-panel")
    s.key("Return")
    s.expect_file("second.txt", b"typed in the second tab")
    second = s.wait_window(r"^second\.txt", what="the second tab named by its save")
    s.wait_title(second, lambda t: "*" not in t, what="a saved title on the second tab")
    if s.read("first.txt") != FIRST:
        raise desktop.RoadFailed(f"saving the second tab wrote the first tab's file: {s.read('first.txt')!r}")

    s.key("ctrl+Tab")
    first = shown_only(s, r"^first\.txt", r"^second\.txt", "the first tab again")
    s.key("ctrl+s")
    s.expect_file("first.txt", FIRST + b"more")
    s.wait_title(first, lambda t: "*" not in t, what="a saved title on the first tab")
    s.shot("both-saved")
    if s.read("second.txt") != b"typed in the second tab":
        raise desktop.RoadFailed("saving the first tab changed the second tab's file")
