#!/usr/bin/env python3
"""A file that became unreadable after it was opened: the save asks before overwriting what nobody
can check (write-only), and refuses what cannot be written either (no permission at all); the file
holds what the user chose each time."""
import os

import desktop
import ime


@desktop.road("unreadable_file", limit=150, user=ime.session_user("unreadable_file"))
def walk(s):
    path = s.write("notes/plan.txt", b"the plan\n")
    s.start(path)
    window = s.wait_window(r"^plan\.txt")
    s.place(window)
    s.key("ctrl+End")
    s.type("first edit")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")

    # Write-only now: the save asks; Return takes 上書き保存.
    os.chmod(path, 0o200)
    known = s.windows()
    s.key("ctrl+s")
    asked = s.wait_dialog("^Korimado$", known, what="the question about the unreadable file")
    s.shot("asked")
    s.key("Return")
    s.wait_gone(asked, what="the question")
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")
    if os.stat(path).st_mode & 0o777 != 0o200:
        raise desktop.RoadFailed(f"the save changed the mode: {oct(os.stat(path).st_mode & 0o777)}")
    os.chmod(path, 0o600)
    s.expect_file("notes/plan.txt", b"the plan\nfirst edit")

    # No permission at all: refused, the text kept in the window, the file as it was.
    s.activate(window)
    s.type(" and a second")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark again")
    os.chmod(path, 0o000)
    known = s.windows()
    s.key("ctrl+s")
    refused = s.wait_dialog("^Korimado$", known, what="the refusal")
    s.shot("refused")
    s.key("Return")
    s.wait_gone(refused, what="the refusal")
    s.wait_title(window, lambda t: t.endswith("*"), what="a title still edited")
    os.chmod(path, 0o600)
    s.expect_file("notes/plan.txt", b"the plan\nfirst edit")
    s.shot("kept")
