#!/usr/bin/env python3
"""A large log with a second name, saved in place while another program keeps it open for appending:
a save it leaves alone goes through clean, and one it appends to after the last write keeps the
append on disk, is not shown saved, and keeps the old text beside the file."""
import os
import signal
import time

import desktop

OLD = b"".join(b"log line %06d of the first run, long enough to make the file large\n" % i for i in range(60000))
APPENDED = b"appended by the logger while the editor was saving\n"


def hidden(s, folder):
    return sorted(name for name in os.listdir(s.path(folder)) if name.startswith("."))


def wait_stopped(program, what):
    """Waits until the program stopped itself at its save point."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open(f"/proc/{program.pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        if not program.running():
            raise desktop.RoadFailed(f"the program ended before {what}")
        time.sleep(0.05)
    raise desktop.RoadFailed(f"the program never reached {what}")


@desktop.road("append_during_save", limit=180)
def walk(s):
    s.write("logs/run.log", OLD)
    os.link(s.path("logs/run.log"), s.path("logs/second.log"))
    # The logger holds the file open throughout, as a running program holds its log.
    logger = open(s.path("logs/run.log"), "ab")
    try:
        s.env["KORIMADO_STOP_AT_SAVE_POINT"] = "in-place-written"
        program = s.start(s.path("logs/run.log"))
        del s.env["KORIMADO_STOP_AT_SAVE_POINT"]
        window = s.wait_window(r"^run\.log", timeout=45)
        s.place(window)

        # Nobody writes meanwhile: saved, shown saved, nothing asked, nothing left beside the file.
        s.key("ctrl+Home")
        s.type("a")
        s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
        known = s.windows()
        s.key("ctrl+s")
        wait_stopped(program, "the end of the first save's write")
        os.kill(program.pid, signal.SIGCONT)
        s.expect_file("logs/second.log", b"a" + OLD, timeout=30)
        s.wait_title(window, lambda t: "*" not in t, timeout=30, what="a saved title")
        s.shot("saved")
        if [w for w in s.windows() if w not in known]:
            raise desktop.RoadFailed(f"a window came with a clean save: {[s.title(w) for w in s.windows() if w not in known]}")
        if hidden(s, "logs"):
            raise desktop.RoadFailed(f"a clean save left files beside the log: {hidden(s, 'logs')}")

        # The logger appends after the editor's last write: the append stays, the save is refused.
        s.activate(window)
        s.type("b")
        s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
        known = s.windows()
        s.key("ctrl+s")
        wait_stopped(program, "the end of the second save's write")
        logger.write(APPENDED)
        logger.flush()
        os.kill(program.pid, signal.SIGCONT)
        warning = s.wait_dialog("^Korimado$", known, timeout=30, what="the word that the file changed outside")
        s.shot("written-meanwhile")
        on_disk = s.read("logs/second.log")
        if on_disk != b"ab" + OLD + APPENDED:
            raise desktop.RoadFailed(f"the log holds {len(on_disk)} bytes, starting {on_disk[:12]!r} and ending "
                                     f"{on_disk[-60:]!r}, not the save's text and the append after it")
        kept = hidden(s, "logs")
        copies = [name for name in kept if not name.endswith("record.json")]
        if len(kept) != 2 or len(copies) != 1 or s.read("logs/" + copies[0]) != b"a" + OLD:
            raise desktop.RoadFailed(f"the text before the save is not kept beside the log: {kept}")
        s.key("Return")
        s.wait_gone(warning, what="the warning")
        s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark kept after the refused save")
    finally:
        logger.close()
