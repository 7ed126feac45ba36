#!/usr/bin/env python3
"""A script's expression that backtracks for the whole time limit: the window is typed into and
saved while it searches, the script hears why it stopped, and nothing is replaced."""
import os
import time

import desktop

HOSTILE = b"a" * 28 + b"b\n"
DOCUMENT = '{"obj":{"want":"docu","form":"name","seld":"hostile.txt"}}'
LIMIT_S = 10  # the time a script's search may take


@desktop.road("script_search", limit=150)
def walk(s):
    s.write("hostile.txt", HOSTILE)
    s.start(s.path("hostile.txt"))
    window = s.wait_window(r"^hostile\.txt")
    s.place(window)

    client = os.path.join(os.path.dirname(s.binary), "korimado-event")
    started = time.monotonic()
    script = s.start_other(client, "cEd1", "RPlc", DOCUMENT, "tRgt=(a+)+$", "nWst=X", "aLl =true", "rEex=true",
                           log="script.log")
    s.activate(window)
    s.key("ctrl+End")
    s.type("typed")
    s.key("ctrl+s")
    s.expect_file("hostile.txt", HOSTILE + b"typed", timeout=LIMIT_S - 2)
    saved = time.monotonic() - started
    s.shot("typed-while-a-script-searches")
    if not script.running() or saved >= LIMIT_S:
        raise desktop.RoadFailed(f"the window answered only after the script's search ({saved:.1f} s)")

    status = script.wait_end(LIMIT_S + 20)
    with open(os.path.join(s.root, "script.log"), "rb") as f:
        said = f.read().decode(errors="replace")
    if status in (None, 0) or "制限時間" not in said:
        raise desktop.RoadFailed(f"the script ended with {status} and said {said!r}")
    s.activate(window)
    s.key("ctrl+s")
    s.expect_file("hostile.txt", HOSTILE + b"typed")
