#!/usr/bin/env python3
"""A settings archive of 4,000 files read in through the open panel, the program quit and started
again, and the settings written out through the save panel: the tab width read in comes back out,
with every file the archive carried, and the window answers after each."""
import re
import time

import desktop

NOTES = [(folder, note) for folder in range(40) for note in range(100)]


def plist(body):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n' + body
            + b"</dict>\n</plist>\n")


def notes_in(s, top):
    return sum(1 for path in s.files_under(top) if "/Notes/" in path)


def through_panel(s, command, path, title, what):
    """Runs command, whose panel opens with its name field chosen, and gives it path."""
    known = s.windows()
    s.command(command)
    panel = s.wait_dialog(title, known, what=what)
    s.activate(panel)
    s.key("ctrl+a")
    s.type(path)
    s.shot(command)
    s.key("Return")
    return panel


@desktop.road("settings_archive", limit=180)
def walk(s):
    s.write("In.cotsettings/Info.plist", plist(b"\t<key>date</key>\n\t<date>2024-05-06T07:08:09Z</date>\n"
                                               b"\t<key>version</key>\n\t<string>7.1.2</string>\n"))
    s.write("In.cotsettings/Defaults.plist", plist(b"\t<key>tabWidth</key>\n\t<integer>7</integer>\n"))
    for folder, note in NOTES:
        s.write(f"In.cotsettings/Notes/{folder}/{note}.txt", f"note {folder}/{note}\n".encode() * 64)
    s.write("notes.txt", b"some text\n")

    first = s.start(s.path("notes.txt"))
    window = s.wait_window(r"^notes\.txt")
    s.place(window)
    through_panel(s, "設定を読み込む", s.path("In.cotsettings"), "^設定アーカイブ", "the open panel")
    summary = s.wait_window("^設定アーカイブを読み込みました$", timeout=60, what="the import summary")
    x, y, width, height = s.geometry(summary)
    s.wait_screen(lambda p: p.ink((x + 10, y + 10, width - 20, height - 20)) >= 500, what="the import summary drawn",
                  seen=lambda p: f"{p.ink((x + 10, y + 10, width - 20, height - 20))} inked pixels in it, not 500")
    # Its text view lists what was applied and what was kept: read as a user copies it.
    s.activate(summary)
    said = s.copied("ctrl+a", "ctrl+c", what="the import summary's list")
    applied = re.search(r"適用した設定：([^\n]*)", said)
    if not applied or "タブ幅" not in applied.group(1):
        raise desktop.RoadFailed(f"the import summary does not list the tab width as applied: {said[:300]!r}")
    listed = len(set(re.findall(r"Notes/\d+/\d+\.txt", said)))
    if listed != len(NOTES):
        raise desktop.RoadFailed(f"the import summary lists {listed} of the {len(NOTES)} kept files: {said[:300]!r}")
    s.wait_file("../config/Korimado/defaults.json", lambda d: re.search(rb'"editor.tabWidth": \{\s*"type": "int",\s*"value": 7\s*\}', d),
                what="the tab width read in")
    kept = notes_in(s, "data/Korimado/Settings")
    if kept != len(NOTES):
        raise desktop.RoadFailed(f"the imported archive kept {kept} of {len(NOTES)} files")
    s.activate(summary)
    s.key("Return")
    s.wait_gone(summary, what="the import summary after Return")

    # The window still takes keys and saves after the import.
    s.activate(window)
    s.type("after ")
    s.key("ctrl+s")
    s.expect_file("notes.txt", b"after some text\n")
    s.key("ctrl+q")
    status = first.wait_end(15)
    if status is None:
        raise desktop.RoadFailed(f"Ctrl+Q did not end the program; windows: {s.titles()}")
    if status != 0:
        raise desktop.RoadFailed(f"Ctrl+Q ended the program with status {status}")

    s.start(s.path("notes.txt"))
    window = s.wait_window(r"^notes\.txt")
    s.place(window)
    through_panel(s, "設定を書き出す", s.path("Out.cotsettings"), "^現在の設定を書き出します", "the save panel")
    defaults = s.wait_file("Out.cotsettings/Defaults.plist", lambda d: b"</plist>" in d, timeout=60,
                           what="the written archive's settings")
    if not re.search(rb"<key>tabWidth</key>\s*<integer>7</integer>", defaults):
        raise desktop.RoadFailed(f"the written archive lost the tab width: {defaults[:400]!r}")
    deadline = time.monotonic() + 30
    while notes_in(s, "home/Out.cotsettings") < len(NOTES) and time.monotonic() < deadline:
        time.sleep(0.2)
    written = s.files_under("home/Out.cotsettings")
    notes = {path.split("/Notes/", 1)[1]: data for path, data in written.items() if "/Notes/" in path}
    wrong = [name for name, data in notes.items() if data != f"note {name[:-4]}\n".encode() * 64]
    if len(notes) != len(NOTES) or wrong:
        raise desktop.RoadFailed(f"the written archive holds {len(notes)} of {len(NOTES)} files, "
                                 f"{len(wrong)} of them wrong")

    s.activate(window)
    s.type("again ")
    s.key("ctrl+s")
    s.expect_file("notes.txt", b"after again some text\n")
    s.shot("saved-after-export")
