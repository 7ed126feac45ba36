#!/usr/bin/env python3
"""A second start hands its file to the running program and ends: the file opens there and saves what is
typed into it. With a missing file the running program says so, and makes no file of that name."""
import os

import desktop

END_LIMIT = 30  # seconds for a handing-over start to end once the running program has its file


@desktop.road("second_start", limit=180)
def walk(s):
    s.write("a.txt", "first file\n")
    s.write("b.txt", "second file\n")
    running = s.start(s.path("a.txt"))
    window = s.wait_window(r"^a\.txt")
    s.place(window)

    second = s.start(s.path("b.txt"))
    handed = s.wait_window(r"^b\.txt", what="the handed-over file's window")
    if s.window_pid(handed) != running.pid:
        raise desktop.RoadFailed("the handed-over file opened in another process")
    status = second.wait_end(END_LIMIT)
    if status is None:
        raise desktop.RoadFailed(f"a second start with another file did not end in {END_LIMIT} s "
                                 "although the running program opened its file")
    if status != 0:
        raise desktop.RoadFailed(f"the second start ended with status {status}")
    # The window holds the file itself: what is typed there is saved into it.
    s.activate(handed)
    s.type("handed ")
    s.wait_title(handed, lambda t: t.endswith("*"), what="the edited mark in the handed-over file")
    s.key("ctrl+s")
    s.expect_file("b.txt", b"handed second file\n")
    if s.read("a.txt") != b"first file\n":
        raise desktop.RoadFailed(f"the first file changed: {s.read('a.txt')!r}")
    s.shot("handed-over")

    third = s.start(s.path("missing.txt"))
    alert = s.wait_window("^Korimado$", what="the running program's alert about the missing file")
    if s.window_pid(alert) != running.pid:
        raise desktop.RoadFailed("the alert about the missing file came from another process")
    status = third.wait_end(END_LIMIT)
    if status != 0:
        raise desktop.RoadFailed(f"a second start with a missing file ended with status {status} "
                                 f"(None: still running after {END_LIMIT} s); windows: {s.titles()}")
    s.shot("missing-file")
    s.key("Return")
    s.wait_gone(alert, what="the alert")
    # Reported, not made: no empty document of that name, on screen or on the disk.
    if s.windows(r"^missing\.txt") or os.path.exists(s.path("missing.txt")):
        raise desktop.RoadFailed(f"the missing file was made instead of reported; windows: {s.titles()}")
    if not running.running():
        raise desktop.RoadFailed("the running program ended when a start named a missing file")
    strays = [w for w in s.windows() if s.window_pid(w) not in (None, running.pid)]
    if strays:
        raise desktop.RoadFailed(f"windows of another process: {[s.title(w) for w in strays]}")
