#!/usr/bin/env python3
"""Folder replace that would grow a file past what the program opens: the file is named in a
question before anything is written; leaving it out replaces the others and leaves it whole."""
import os
import time

import desktop
from folder_window import APPLY, PREVIEW, SEARCH, enabled, listed

LIMIT = 64 << 20
# The window searches files up to 20 MiB: 16 MiB and a line, each line four times as long once
# "apple" is replaced, 64 bytes past the limit.
BIG = b"0123456apple-e\n\n" * (LIMIT // 64 + 1)
LONGER = "apple" + "s" * 48
SMALL = b"apple pie\n"


def wait_bytes(s, relative, expected, what):
    deadline = time.monotonic() + 15
    while True:
        with open(s.path(relative), "rb") as f:
            data = f.read()
        if data == expected:
            return
        if time.monotonic() > deadline:
            raise desktop.RoadFailed(f"{what}: {relative} holds {len(data)} bytes beginning {data[:20]!r}")
        time.sleep(0.2)


@desktop.road("folder_replace_too_large", limit=180)
def walk(s):
    s.write("tree/big.txt", BIG)
    s.write("tree/small.txt", SMALL)
    s.write("notes.txt", b"outside the tree\n")
    s.start(s.path("notes.txt"))
    window = s.wait_window(r"^notes\.txt")
    s.place(window)
    s.key("ctrl+alt+shift+f")  # フォルダ内を検索・置換…
    finder = s.wait_window("^フォルダ内検索$", what="the folder search window")
    s.activate(finder)
    x, y, _, _ = s.geometry(finder)
    corner = (x, y)

    def press(button, name):
        s.wait_screen(lambda picture: enabled(picture, corner, button), timeout=30, what=f"{name}: an enabled button")
        s.activate(finder)
        s.click(x + button[0], y + button[1])

    s.key("ctrl+a")
    s.type(s.path("tree"))
    s.key("Tab")
    s.type("apple")
    s.key("Tab")
    s.type(LONGER)
    press(SEARCH, "search")
    s.wait_screen(lambda picture: listed(picture, corner) == 2, timeout=30, what="the two files found")
    press(PREVIEW, "preview")
    s.wait_screen(lambda picture: enabled(picture, corner, APPLY), timeout=30, what="the preview of the replace")
    press(APPLY, "apply")
    asked = s.wait_new_window([window, finder], what="the question about the file too large to open")
    s.shot("too-large-question")
    s.key("Return")  # 除外して置換
    s.wait_gone(asked, what="the question about the file too large to open")
    confirm = s.wait_new_window([window, finder], what="the question before replacing")
    s.shot("one-file-left")
    s.key("Return")  # 置換する
    s.wait_gone(confirm, what="the question before replacing")
    wait_bytes(s, "tree/small.txt", SMALL.replace(b"apple", LONGER.encode()), "the other file replaced")
    if os.path.getsize(s.path("tree/big.txt")) != len(BIG):
        raise desktop.RoadFailed("the file left out was written")
    s.shot("replaced-without-it")
