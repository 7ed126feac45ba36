#!/usr/bin/env python3
"""A user saves a file another user owns and lets them write: the file stays its owner's, with its
group and mode, and holds the edit; nothing hidden is left beside it."""
import os
import sys

import desktop
import ime


@desktop.road("other_owner", limit=150, user=ime.session_user("other_owner"))
def walk(s):
    if os.geteuid() != 0:
        raise desktop.RoadSkipped("giving a file to another user needs root")
    path = s.write("shared/plan.txt", b"the owner's plan\n")
    os.chown(path, 1000, 1000)
    os.chmod(path, 0o666)

    s.start(path)
    window = s.wait_window(r"^plan\.txt")
    s.place(window)
    s.key("ctrl+End")
    s.type("an edit by nobody")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")
    s.expect_file("shared/plan.txt", b"the owner's plan\nan edit by nobody")
    s.shot("saved")
    info = os.stat(path)
    if (info.st_uid, info.st_gid, info.st_mode & 0o7777) != (1000, 1000, 0o666):
        raise desktop.RoadFailed(f"the save changed the file's owner or mode: {info.st_uid}:{info.st_gid} "
                                 f"{oct(info.st_mode & 0o7777)}")
    left = sorted(os.listdir(s.path("shared")))
    if left != ["plan.txt"]:
        raise desktop.RoadFailed(f"files left beside it: {left}")
    print(f"other_owner: saved as uid {s.user[0]}", file=sys.stderr)
