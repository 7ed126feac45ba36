#!/usr/bin/env python3
"""Find and replace all in a document with the find panel's own button, then undo it; replace all again
from the menu command; each step saved and byte-compared. The line selected before each replacement
is the line selected after it, with the words as replaced."""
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
    s.key("Down", "shift+End")  # banana apple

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
    selected = s.copied("ctrl+c", what="the selection after the panel's すべて置換")
    if selected != "banana pear":
        raise desktop.RoadFailed(f"after the panel's すべて置換 {selected!r} is selected, not 'banana pear'")
    s.key("ctrl+s")
    s.expect_file("fruit.txt", REPLACED)
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")

    s.key("ctrl+z")  # the whole replacement is one step
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after one undo")
    s.key("ctrl+s")
    s.expect_file("fruit.txt", ORIGINAL)
    s.wait_title(window, lambda t: "*" not in t, what="a saved title after the undo")

    # The same from the menu, through the quick actions, with the panel's fields as they stand.
    s.key("ctrl+Home", "shift+End")  # apple pie
    # Named with its menu's mark: after the undo, やり直す（すべて置換） is listed before it.
    s.command("› すべて置換")
    s.activate(window)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after すべて置換 from the menu")
    selected = s.copied("ctrl+c", what="the selection after すべて置換 from the menu")
    if selected != "pear pie":
        raise desktop.RoadFailed(f"after すべて置換 from the menu {selected!r} is selected, not 'pear pie'")
    s.key("ctrl+s")
    s.expect_file("fruit.txt", REPLACED)
