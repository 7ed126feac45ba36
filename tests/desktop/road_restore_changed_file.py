#!/usr/bin/env python3
"""An autosave of a file that another program rewrote while this one was down: the restored text
comes back, Ctrl+S refuses to overwrite the other program's text and says so, and saving under
another name keeps what was typed; nothing is lost on either side."""
import signal

import desktop

SAVED = b"saved once\n"
THEIRS = b"rewritten while the editor was down\n"
TYPED = "typed before the kill "


@desktop.road("restore_changed_file", limit=180)
def walk(s):
    s.write("draft.txt", SAVED)
    program = s.start(s.path("draft.txt"))
    window = s.wait_window(r"^draft\.txt")
    s.place(window)
    s.type(TYPED)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.wait_autosave(TYPED)
    program.kill(signal.SIGKILL)
    program.wait_end(5)
    program.end_group()

    s.write("draft.txt", THEIRS)  # another program, while this one is down
    restarted = s.start()
    asked = s.wait_window("^Korimado$", what="the restore question")
    if s.window_pid(asked) != restarted.pid or s.windows(r"^draft\.txt"):
        raise desktop.RoadFailed("the restore question is not the new start's, or came after the document")
    s.activate(asked)
    s.shot("restore-question")
    s.key("Return")  # 復元
    s.wait_gone(asked, what="the restore question")
    window = s.wait_window(r"^draft\.txt", what="the restored document")
    s.place(window)
    s.wait_title(window, lambda t: t.endswith("*"), what="the restored document's edited mark")
    s.shot("restored")

    s.key("ctrl+s")
    refusal = s.wait_dialog("^Korimado$", [window], what="the refusal to overwrite the other program's text")
    s.shot("refusal")
    if s.read("draft.txt") != THEIRS:
        raise desktop.RoadFailed(f"Ctrl+S overwrote the other program's text: {s.read('draft.txt')!r}")
    s.activate(refusal)
    s.key("Return")
    s.wait_gone(refusal, what="the refusal")

    s.activate(window)
    known = s.windows()
    s.key("ctrl+shift+s")
    panel = s.wait_dialog("^名前を付けて保存$", known, what="the save panel")
    s.activate(panel)
    s.key("ctrl+a")
    s.type(s.path("mine.txt"))
    s.key("Return")
    s.expect_file("mine.txt", TYPED.encode() + SAVED)
    s.wait_window(r"^mine\.txt", what="the window under its new name")
    if s.read("draft.txt") != THEIRS:
        raise desktop.RoadFailed("saving under another name changed the other program's file")
