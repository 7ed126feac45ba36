#!/usr/bin/env python3
"""Korimado ▸ Korimadoを終了 chosen by keys (Alt+K, Up, Return, or the item's own key Q) ends the
program cleanly, ten starts in a row: each exits with status 0, its window leaves the list and the
screen, and what was saved stays saved. An edited document asks first: キャンセル keeps the program,
the window and the disk as they were; 保存 writes the text and then quits."""
import desktop

ORIGINAL = b"list\n"
CHOOSE_BY_ARROW = ("alt+k", "Up", "Return")
CHOOSE_BY_KEY = ("alt+k", "q")


def window_box(s, window):
    x, y, width, height = s.geometry(window)
    return (x + 20, y + 90, min(width - 40, 500), min(height - 200, 300))


def ended(s, program, window, box, run):
    status = program.wait_end(20)
    if status is None:
        raise desktop.RoadStalled(f"run {run}: the program still runs 20 s after the menu quit")
    log = program.output()
    if status != 0 or "malloc" in log or "double free" in log:
        raise desktop.RoadFailed(f"run {run}: the menu quit ended with status {status}: {log[-400:]!r}")
    if window in s.windows():
        raise desktop.RoadFailed(f"run {run}: the window is still listed after the quit: {s.titles()}")
    picture = s.wait_screen(lambda p: p.ink(box) < 50, what=f"run {run} screen after quit",
                            seen=lambda p: f"{p.ink(box)} inked pixels where the window stood, not under 50")
    if picture.ink(box) >= 50:
        raise desktop.RoadFailed(f"run {run}: the window's text is still drawn after the quit")


@desktop.road("menu_quit", limit=220)
def walk(s):
    s.write("list.txt", ORIGINAL)
    expected = ORIGINAL
    for run in range(10):
        program = s.start(s.path("list.txt"))
        window = s.wait_window(r"^list\.txt", what=f"the window of run {run}")
        s.place(window)
        box = window_box(s, window)
        s.wait_screen(lambda p: p.ink(box) > 50, what=f"run {run} text drawn",
                      seen=lambda p: f"{p.ink(box)} inked pixels in the text, not over 50")
        s.key("ctrl+End")
        mark = f"run{run}\n"
        s.type(mark.strip())
        s.key("Return")
        s.key("ctrl+s")
        expected += mark.encode()
        s.expect_file("list.txt", expected)
        s.wait_title(window, lambda t: not t.endswith("*"), what=f"run {run} saved title")
        s.key(*(CHOOSE_BY_ARROW if run % 2 == 0 else CHOOSE_BY_KEY))
        ended(s, program, window, box, run)
    s.expect_file("list.txt", expected)

    # Edited and not saved: the quit asks, in the program's own dialog.
    program = s.start(s.path("list.txt"))
    window = s.wait_window(r"^list\.txt", what="the window of the edited run")
    s.place(window)
    box = window_box(s, window)
    s.key("ctrl+End")
    s.type("unsaved")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key(*CHOOSE_BY_KEY)
    asked = s.wait_dialog("^Korimado$", [window], what="the save question of the quit")
    if s.window_pid(asked) != program.pid or "DIALOG" not in s.window_type(asked):
        raise desktop.RoadFailed(f"the window after the quit, {s.title(asked)!r}, is not the program's question")
    s.key("Escape")  # キャンセル
    s.wait_gone(asked, what="the question after キャンセル")
    if not program.running() or window not in s.windows():
        raise desktop.RoadFailed("キャンセル of the quit question ended the program or closed its window")
    if s.read("list.txt") != expected:
        raise desktop.RoadFailed(f"キャンセル wrote the file: {s.read('list.txt')!r}")
    s.activate(window)
    s.key(*CHOOSE_BY_ARROW)
    asked = s.wait_dialog("^Korimado$", [window], what="the save question of the second quit")
    s.key("Return")  # 保存, the default answer
    s.expect_file("list.txt", expected + b"unsaved")
    ended(s, program, window, box, "edited")
