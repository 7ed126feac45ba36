#!/usr/bin/env python3
"""Keys a menu shows work in a fresh window without their menu being opened first: Ctrl+L (指定行へ
移動…, in the outline submenu that is filled only when it opens) asks for a line and moves there, at
once and again after the text changed; other keys of submenus (Ctrl+2 and Ctrl+3 of the modes) and
of the edit menu act too, in the preview mode as well."""
import desktop

LINES = b"first line\nsecond line\nthird line\nfourth line\n"


def go_to_line(s, window, number):
    s.key("ctrl+l")
    asked = s.wait_dialog("^指定行へ移動$", [window], what="the go-to-line question after Ctrl+L")
    picture = s.shot(f"go-to-line-{number}")
    x, y, width, height = s.geometry(asked)
    if picture.ink((x, y, width, height)) < 200:
        raise desktop.RoadFailed("the go-to-line question is not drawn")
    s.key("ctrl+a")
    s.type(str(number))
    s.key("Return")
    s.wait_gone(asked, what="the go-to-line question after Return")
    s.activate(window)


@desktop.road("menu_keys", limit=180)
def walk(s):
    s.write("lines.md", LINES)
    s.start(s.path("lines.md"))
    window = s.wait_window(r"^lines\.md")
    s.place(window)

    go_to_line(s, window, 3)
    s.type("X")
    s.key("ctrl+s")
    s.expect_file("lines.md", b"first line\nsecond line\nXthird line\nfourth line\n")

    # The text changed and was parsed again: the key still works.
    go_to_line(s, window, 2)
    s.type("Y")
    s.key("ctrl+s")
    s.expect_file("lines.md", b"first line\nYsecond line\nXthird line\nfourth line\n")

    # In the preview mode (Ctrl+3), the keys still reach the document: Ctrl+L, then back (Ctrl+1).
    s.key("ctrl+3")
    s.shot("preview-mode")
    go_to_line(s, window, 4)
    s.key("ctrl+1")
    s.shot("edit-mode")
    s.type("Z")
    s.key("ctrl+s")
    s.expect_file("lines.md", b"first line\nYsecond line\nXthird line\nZfourth line\n")
    # Undo from the edit menu's key takes the last typing away.
    s.key("ctrl+z")
    s.key("ctrl+s")
    s.expect_file("lines.md", b"first line\nYsecond line\nXthird line\nfourth line\n")
