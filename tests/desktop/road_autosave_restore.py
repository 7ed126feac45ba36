#!/usr/bin/env python3
"""Type, let the autosave tick pass, kill -9; start again, 復元, save: every key typed before the tick is on disk."""
import signal

import desktop

TYPED = "typed before the tick "


@desktop.road("autosave_restore", limit=180)
def walk(s):
    s.write("draft.txt", "saved once\n")
    program = s.start(s.path("draft.txt"))
    window = s.wait_window(r"^draft\.txt")
    s.place(window)
    s.type(TYPED)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")

    s.wait_autosave(TYPED)
    program.kill(signal.SIGKILL)
    program.wait_end(5)
    program.end_group()
    if s.read("draft.txt") != b"saved once\n":
        raise desktop.RoadFailed("the file changed before it was saved")

    restarted = s.start()
    # The question is the new start's own alert, asked before any document window shows.
    asked = s.wait_window("^Korimado$", what="the restore question")
    if s.window_pid(asked) != restarted.pid:
        raise desktop.RoadFailed("the window named Korimado is not the new start's")
    if "DIALOG" not in s.window_type(asked):
        raise desktop.RoadFailed(f"the restore question is a window of kind {s.window_type(asked)}, not a dialog")
    if s.windows(r"^draft\.txt"):
        raise desktop.RoadFailed("the document was shown before its restore was asked about")
    s.activate(asked)
    s.shot("restore-question")
    s.key("Return")  # 復元
    s.wait_gone(asked, what="the restore question")
    window = s.wait_window(r"^draft\.txt", what="the restored document")
    s.place(window)
    s.shot("restored")
    s.key("ctrl+s")
    s.expect_file("draft.txt", (TYPED + "saved once\n").encode())
    s.wait_title(window, lambda t: "*" not in t, what="a title without '*' after saving")
