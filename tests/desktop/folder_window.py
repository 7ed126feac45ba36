"""The folder search window as the roads see it: where its buttons are, what its list shows."""
import desktop

# The window's buttons, from its inside corner: its layout is fixed and its fonts are the project's.
SEARCH, PREVIEW, APPLY, ROLLBACK = (54, 198), (236, 198), (366, 198), (519, 198)
# The file column of the results, below its header.
FILES = (74, 274, 280, 310)


def enabled(picture, corner, button):
    """Whether the button's label is drawn dark (enabled) rather than grey."""
    box = (corner[0] + button[0] - 55, corner[1] + button[1] - 7, 110, 14)
    return min(sum(colour) for colour in picture.colours(box)) < 3 * 120


def listed(picture, corner):
    """How many files the results list shows: runs of text, not the lines between the rows."""
    box = (corner[0] + FILES[0], corner[1] + FILES[1], FILES[2], FILES[3])
    return sum(1 for first, last in desktop.runs(picture.rows_with_ink(box)) if last - first > 3)


class FolderSearch:
    """The folder search window opened from a document window on notes.txt beside the tree, with
    the folder, the text to find and its replacement typed in."""

    def __init__(self, s, folder, pattern, replacement, timeout=15):
        self.s = s
        self.timeout = timeout
        s.write("notes.txt", b"outside the tree\n")
        s.start(s.path("notes.txt"))
        self.window = s.wait_window(r"^notes\.txt")
        s.place(self.window)
        s.key("ctrl+alt+shift+f")  # フォルダ内を検索・置換…
        self.finder = s.wait_window("^フォルダ内検索$", what="the folder search window")
        s.activate(self.finder)
        x, y, _, _ = s.geometry(self.finder)
        self.corner = (x, y)
        s.key("ctrl+a")
        s.type(s.path(folder))
        s.key("Tab")
        s.type(pattern)
        s.key("Tab")
        s.type(replacement)

    def press(self, button, name):
        self.s.wait_screen(lambda picture: enabled(picture, self.corner, button), timeout=self.timeout,
                           what=f"{name}: an enabled button")
        self.s.activate(self.finder)
        self.s.click(self.corner[0] + button[0], self.corner[1] + button[1])

    def wait_listed(self, count, what):
        self.s.wait_screen(lambda picture: listed(picture, self.corner) == count, timeout=self.timeout, what=what)

    def wait_enabled(self, button, what):
        self.s.wait_screen(lambda picture: enabled(picture, self.corner, button), timeout=self.timeout, what=what)

    def wait_question(self, what):
        return self.s.wait_dialog("^Korimado$", [self.window, self.finder], what=what)
