#!/usr/bin/env python3
"""Another user's save of your file, cut off halfway, is yours to decide on: a member of the file's
group saves the owner's file in place and dies at its middle; the owner's program asks before any
window of the file shows, the open changes nothing on the disk, and Return keeps what the disk holds
with the old text kept beside it. A whole save by the member asks nothing. Root's save through the
file's name, cut off the same way, is asked about too, and the owner can take the old text back."""
import os

import desktop

OWNER = (1000, 1000)
MEMBER = (65534, 65534)
SHARED = 65534  # the member's own group, which the owner is not in
OLD = b"".join(b"the owner's line %03d of the plan\n" % i for i in range(400))
KILL = {"KORIMADO_KILL_AT_SAVE_POINT": "in-place-half-written"}


def hidden(s):
    return sorted(name for name in os.listdir(s.path("shared")) if name.startswith("."))


def edit_and_save(s, program, name, text):
    window = s.wait_window(rf"^{name}")
    s.place(window)
    s.key("ctrl+a")
    s.type(text)
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark")
    s.key("ctrl+s")
    return window


def owned(s, relative):
    info = os.stat(s.path(relative))
    if (info.st_uid, info.st_gid, info.st_mode & 0o7777) != (OWNER[0], SHARED, 0o664):
        raise desktop.RoadFailed(f"{relative} is no longer the owner's: {info.st_uid}:{info.st_gid} "
                                 f"{oct(info.st_mode & 0o7777)}")


def asked(s, known, name, what):
    """The question, drawn, with no window of the file before it is answered."""
    question = s.wait_dialog(title="^Korimado$", known=known, timeout=45, what=what)
    if s.windows(rf"^{name}"):
        raise desktop.RoadFailed("the file's window showed before the question was answered")
    x, y, width, height = s.geometry(question)
    s.wait_screen(lambda p: p.ink((x + 10, y + 10, width - 20, height - 20)) >= 500, what="the question drawn")
    return question


def opened(s, name, what):
    """The file's window, showing text."""
    window = s.wait_window(rf"^{name}", what=what)
    s.place(window)
    x, y, width, height = s.geometry(window)
    s.wait_screen(lambda p: p.ink((x + 40, y + 60, width - 80, height // 3)) >= 300, what=f"the text of {what}")
    return window


@desktop.road("other_user_cut_off", limit=220)
def walk(s):
    if os.geteuid() != 0:
        raise desktop.RoadSkipped("a second user needs root")
    folder = s.path("shared")
    os.makedirs(folder)
    os.chown(folder, OWNER[0], SHARED)
    os.chmod(folder, 0o2775)
    for name in ("plan.txt", "notes.txt"):
        s.write(f"shared/{name}", OLD)
        os.chown(s.path(f"shared/{name}"), OWNER[0], SHARED)
        os.chmod(s.path(f"shared/{name}"), 0o664)

    # A member of the group saves the owner's plan; the rename would make it theirs, so it is
    # written in place, and the save dies halfway.
    member = s.start_as(MEMBER, s.path("shared/plan.txt"), extra_env=KILL)
    edit_and_save(s, member, r"plan\.txt", "the member's short edit\n")
    if member.wait_end(20) is None:
        raise desktop.RoadFailed("the member's save was not stopped at its point")
    mixed = s.read("shared/plan.txt")
    if mixed in (OLD, b"the member's short edit\n"):
        raise desktop.RoadFailed("the stopped save left a whole file; the road needs a cut-off one")
    owned(s, "shared/plan.txt")
    beside = hidden(s)
    if len(beside) != 2:
        raise desktop.RoadFailed(f"no copy of the old text and record beside the file: {beside}")

    # The member saves the notes whole: nothing is left for anyone to be asked about.
    member = s.start_as(MEMBER, s.path("shared/notes.txt"))
    window = edit_and_save(s, member, r"notes\.txt", "the member's whole edit")
    s.wait_title(window, lambda t: "*" not in t, what="a saved title")
    s.expect_file("shared/notes.txt", b"the member's whole edit")
    owned(s, "shared/notes.txt")
    s.key("ctrl+q")
    if member.wait_end(20) is None:
        raise desktop.RoadFailed("the member's program did not quit")

    # The owner opens the whole notes: their window and nothing else.
    known = s.windows()
    owner = s.start_as(OWNER, s.path("shared/notes.txt"))
    window = opened(s, r"notes\.txt", "the owner's window of the notes")
    extra = [s.title(w) for w in s.windows() if w not in known and w != window]
    if extra:
        raise desktop.RoadFailed(f"a whole file was met with more than its window: {extra}")
    s.shot("whole-notes-no-question")
    s.expect_file("shared/notes.txt", b"the member's whole edit")
    if hidden(s) != beside:
        raise desktop.RoadFailed(f"the whole save left or took hidden files: {hidden(s)}")

    # The owner opens the plan: the question comes first, and the open writes nothing.
    known = s.windows()
    s.start_as(OWNER, s.path("shared/plan.txt"))
    question = asked(s, known, r"plan\.txt", "the owner's question about the member's cut-off save")
    s.shot("owner-asked-about-member")
    s.expect_file("shared/plan.txt", mixed)
    if hidden(s) != beside:
        raise desktop.RoadFailed(f"the question changed what is beside the file: {hidden(s)}")
    s.activate(question)
    s.key("Return")  # このまま開く
    s.wait_gone(question, what="the question")
    opened(s, r"plan\.txt", "the owner's window of the plan")
    s.shot("owner-kept-the-mixture")
    s.expect_file("shared/plan.txt", mixed)
    owned(s, "shared/plan.txt")
    copies = [name for name in hidden(s) if not name.endswith("record.json")]
    if hidden(s) != beside or len(copies) != 1 or s.read("shared/" + copies[0]) != OLD:
        raise desktop.RoadFailed(f"opened as it is, but the old text is not kept: {hidden(s)}")
    s.key("ctrl+q")
    if owner.wait_end(20) is None:
        raise desktop.RoadFailed("the owner's program did not quit")

    # Root saves the notes, which have a second name, in place (as sudo would) and dies halfway.
    os.makedirs(s.path("elsewhere"))
    os.link(s.path("shared/notes.txt"), s.path("elsewhere/notes.txt"))
    before = s.read("shared/notes.txt")
    root = s.start_as((0, 0), s.path("shared/notes.txt"), extra_env=KILL)
    edit_and_save(s, root, r"notes\.txt", "root's short edit\n")
    if root.wait_end(20) is None:
        raise desktop.RoadFailed("root's save was not stopped at its point")
    mixed = s.read("elsewhere/notes.txt")
    if mixed in (before, b"root's short edit\n"):
        raise desktop.RoadFailed("root's stopped save left a whole file; the road needs a cut-off one")
    owned(s, "shared/notes.txt")

    # The owner is asked, and takes the old text back under both names, still theirs.
    known = s.windows()
    owner = s.start_as(OWNER, s.path("shared/notes.txt"))
    question = asked(s, known, r"notes\.txt", "the owner's question about root's cut-off save")
    s.shot("owner-asked-about-root")
    s.expect_file("shared/notes.txt", mixed)
    s.activate(question)
    s.key("Tab", "space")  # 保存前の内容に戻す
    s.wait_gone(question, what="the question")
    opened(s, r"notes\.txt", "the owner's window of the notes given back")
    s.shot("owner-took-the-old-text")
    s.expect_file("elsewhere/notes.txt", before)
    owned(s, "shared/notes.txt")
    if os.stat(s.path("shared/notes.txt")).st_nlink != 2:
        raise desktop.RoadFailed("the two names are no longer one file")
