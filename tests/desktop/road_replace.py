#!/usr/bin/env python3
"""Find and replace all in a document with the find panel's own button, then undo it; replace all again
from the menu command; each step saved and byte-compared."""
import desktop

ORIGINAL = b"apple pie\nbanana apple\nno fruit here\n"
REPLACED = b"pear pie\nbanana pear\nno fruit here\n"
# The panel's すべて置換 button, from the panel's inside corner: third in the second row of buttons.
REPLACE_ALL = (255, 267)


@desktop.road("replace", limit=150)
def walk(s):
    s.write("fruit.txt", ORIGINAL)
    s.start(s.path("fruit.txt"))
    window = s.wait_window(r"^fruit\.txt")
    s.place(window)

    s.key("ctrl+alt+f")  # 検索と置換…
    panel = s.wait_window("^検索と置換$", what="the find panel")
    s.activate(panel)
    s.type("pear")  # the replace command opens the panel in its replace field
    s.key("shift+Tab")
    s.type("apple")
    s.shot("find-panel")
    x, y, _, _ = s.geometry(panel)
    s.click(x + REPLACE_ALL[0], y + REPLACE_ALL[1])
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after the panel's すべて置換")
    s.shot("replaced")
    s.activate(window)
    s.key("ctrl+s")
    s.expect_file("fruit.txt", REPLACED)
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")

    s.key("ctrl+z")  # the whole replacement is one step
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after one undo")
    s.key("ctrl+s")
    s.expect_file("fruit.txt", ORIGINAL)
    s.wait_title(window, lambda t: "*" not in t, what="a saved title after the undo")

    # The same from the menu, through the quick actions, with the panel's fields as they stand.
    s.command("すべて置換")
    s.activate(window)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after すべて置換 from the menu")
    s.key("ctrl+s")
    s.expect_file("fruit.txt", REPLACED)
