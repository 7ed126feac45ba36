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
