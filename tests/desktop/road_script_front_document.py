#!/usr/bin/env python3
"""Scripting from a terminal with two windows open: a command without a target and "document 1" act
on the window in front; when the user brings the other window up, they follow it. What the scripts
changed is shown in the window and saved by Ctrl+S."""
import json

import desktop


def document(index, prop):
    return json.dumps({"obj": {"want": "prop", "form": "prop", "seld": {"type": prop},
                               "from": {"obj": {"want": "docu", "form": "indx", "seld": index}}}})


def name_of(s, index):
    return json.loads(s.event("core", "getd", document(index, "pnam")))


def text_box(s, window):
    x, y, width, height = s.geometry(window)
    return (x + 75, y + 95, int(width * 0.38), height // 3)


@desktop.road("script_front_document", limit=180)
def walk(s):
    s.write("a.txt", b"alpha\n")
    s.write("b.txt", b"bravo\n")
    running = s.start(s.path("a.txt"))
    a = s.wait_window(r"^a\.txt")
    s.place(a, x=0, y=0, width=800, height=600)
    handing = s.start(s.path("b.txt"))
    if handing.wait_end(15) != 0:
        raise desktop.RoadFailed("the second start did not hand b.txt over")
    b = s.wait_window(r"^b\.txt", what="b.txt's window")
    if s.window_pid(b) != running.pid:
        raise desktop.RoadFailed("b.txt opened in another process")
    s.place(b, x=780, y=0, width=800, height=600)

    if (name_of(s, 1), name_of(s, 2)) != ("b.txt", "a.txt"):
        raise desktop.RoadFailed(f"with b.txt in front, document 1 and 2 are {name_of(s, 1)!r} and {name_of(s, 2)!r}")
    before = s.shot("b-in-front")
    # No target: the front document.
    count = s.event("cEd1", "RPlc", "tRgt=bravo", "nWst=BRAVO FROM A SCRIPT")
    if count != "1":
        raise desktop.RoadFailed(f"the replace without a target replaced {count} matches, not 1")
    s.wait_title(b, lambda t: t.endswith("*"), what="b.txt's edited mark after the script")
    if s.shot("b-scripted").differing(before, text_box(s, b)) < 200:
        raise desktop.RoadFailed("b.txt's window does not show what the script replaced")
    if s.title(a).endswith("*"):
        raise desktop.RoadFailed("the replace without a target edited a.txt, which is behind")
    s.activate(b)
    s.key("ctrl+s")
    s.expect_file("b.txt", b"BRAVO FROM A SCRIPT\n")

    # The user brings a.txt up: now it is document 1.
    s.activate(a)
    s.wait_title(a, lambda t: True)
    if (name_of(s, 1), name_of(s, 2)) != ("a.txt", "b.txt"):
        raise desktop.RoadFailed(f"with a.txt in front, document 1 and 2 are {name_of(s, 1)!r} and {name_of(s, 2)!r}")
    before = s.shot("a-in-front")
    s.event("core", "setd", document(1, "PCnt"), "data=set through document 1\n")
    s.wait_title(a, lambda t: t.endswith("*"), what="a.txt's edited mark after the script")
    if s.shot("a-scripted").differing(before, text_box(s, a)) < 200:
        raise desktop.RoadFailed("a.txt's window does not show the contents the script set")
    s.activate(a)
    s.key("ctrl+s")
    s.expect_file("a.txt", b"set through document 1\n")
    if s.read("b.txt") != b"BRAVO FROM A SCRIPT\n" or s.title(b).endswith("*"):
        raise desktop.RoadFailed("setting document 1 touched b.txt, which is behind")
