#!/usr/bin/env python3
"""Japanese text in Shift JIS with CRLF: open, type a new line and Japanese, paste a line copied from the
file, save; the editor draws each line, and the bytes are exactly the expected Shift JIS with CRLF."""
import desktop

ORIGINAL = "日本語のメモです。\r\n二行目：全角ｶﾀｶﾅと～記号。\r\n"
EXPECTED = ORIGINAL + "end\r\n漢字かな、日本語のメモです。"


def drawn_lines(s, window, count, what):
    """Waits until the editor pane draws count lines of text (bands of rows with ink)."""
    x, y, width, height = s.geometry(window)
    pane = (x + 75, y + 95, int(width * 0.38), height // 3)  # right of the line numbers, below the header
    found = []

    def drawn(picture):
        found[:] = desktop.runs(picture.rows_with_ink(pane))
        return len(found) == count

    try:
        s.wait_screen(drawn, what=what)
    except desktop.RoadFailed:
        raise desktop.RoadFailed(f"{what}: the editor draws {len(found)} lines of text, not {count}")


@desktop.road("shift_jis_crlf", limit=150)
def walk(s):
    s.write("memo.txt", ORIGINAL.encode("cp932"))
    s.start(s.path("memo.txt"))
    window = s.wait_window(r"^(memo\.txt|Korimado$)", what="the file's window")
    if s.title(window) == "Korimado":
        raise desktop.RoadFailed(f"the file did not open: the program showed an alert; windows: {s.titles()}")
    s.place(window)
    drawn_lines(s, window, 2, "the file's two lines")
    s.key("ctrl+Home", "shift+End", "ctrl+c")
    s.key("ctrl+End")
    s.type("end")
    s.key("Return")
    s.type("漢字かな、")
    s.key("ctrl+v")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    drawn_lines(s, window, 4, "four lines after typing and pasting")
    s.key("ctrl+s")
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")
    data = s.wait_file("memo.txt", lambda d: "漢字".encode("cp932") in d, what="the typed text saved")
    if b"\n" in data.replace(b"\r\n", b""):
        raise desktop.RoadFailed(f"a bare LF was written: {data!r}")
    s.expect_file("memo.txt", EXPECTED.encode("cp932"))
