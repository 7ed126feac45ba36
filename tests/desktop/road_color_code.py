#!/usr/bin/env python3
"""A colour code edited through the colour panel: the panel opens on the code's colour, a colour
picked there replaces the code in its own format as one undo step, and both are saved."""
import desktop

ORIGINAL = b"a { color: #ff0000; }\n"
PICKED = b"a { color: #00ff00; }\n"


def has_colour(picture, box, colour, least=3000):
    """Whether the box holds at least least pixels of exactly this colour: the panel's large swatch,
    not its small swatches of basic colours."""
    return picture.colours(box).get(bytes(colour), 0) >= least


@desktop.road("color_code", limit=150)
def walk(s):
    s.write("style.css", ORIGINAL)
    s.start(s.path("style.css"))
    window = s.wait_window(r"^style\.css")
    s.place(window)
    s.key("ctrl+Home")
    s.key(*["Right"] * 14)  # inside "#ff0000"
    s.key("ctrl+alt+h")  # カラーコードを編集…
    panel = s.wait_window("^カラー$", what="the colour panel")
    s.activate(panel)
    box = s.geometry(panel)
    s.wait_screen(lambda picture: has_colour(picture, box, (255, 0, 0)), what="the code's red in the panel",
                  seen=lambda picture: f"{picture.colours(box).get(bytes((255, 0, 0)), 0)} pixels of it, not 3000")
    s.shot("panel-red")
    s.key("alt+h")  # the panel's HTML field
    s.key("ctrl+a")
    s.type("#00ff00")
    s.key("Return")
    s.wait_gone(panel, what="the panel closed by Return")
    s.activate(window)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after the pick")
    s.key("ctrl+s")
    s.expect_file("style.css", PICKED)
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")

    s.key("ctrl+z")  # the new code is one step
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after one undo")
    s.key("ctrl+s")
    s.expect_file("style.css", ORIGINAL)
