#!/usr/bin/env python3
"""Folder replace that would grow a file past what the program opens: the file is named in a
question before anything is written; leaving it out replaces the others and leaves it whole."""
import os
import time

import desktop
from folder_window import APPLY, PREVIEW, SEARCH, FolderSearch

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
    finder = FolderSearch(s, "tree", "apple", LONGER, timeout=30)
    finder.press(SEARCH, "search")
    finder.wait_listed(2, "the two files found")
    finder.press(PREVIEW, "preview")
    finder.wait_enabled(APPLY, "the preview of the replace")
    finder.press(APPLY, "apply")
    asked = finder.wait_question("the question about the file too large to open")
    s.shot("too-large-question")
    s.key("Return")  # 除外して置換
    s.wait_gone(asked, what="the question about the file too large to open")
    confirm = finder.wait_question("the question before replacing")
    s.shot("one-file-left")
    s.key("Return")  # 置換する
    s.wait_gone(confirm, what="the question before replacing")
    wait_bytes(s, "tree/small.txt", SMALL.replace(b"apple", LONGER.encode()), "the other file replaced")
    if os.path.getsize(s.path("tree/big.txt")) != len(BIG):
        raise desktop.RoadFailed("the file left out was written")
    s.shot("replaced-without-it")
