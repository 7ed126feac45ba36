#!/usr/bin/env python3
"""Menus and questions by their access keys alone: Alt+T, L, U moves a line up (テキスト(T) →
行(L) → 上へ移動(U)); at the close question Alt+C cancels and keeps the window, Alt+S saves."""
import desktop


@desktop.road("access_keys", limit=120)
def walk(s):
    s.write("lines.txt", b"one\ntwo\n")
    s.start(s.path("lines.txt"))
    window = s.wait_window(r"^lines\.txt")
    s.place(window)
    s.key("ctrl+Home", "Down")
    s.key("alt+t")
    s.key("l")
    s.shot("text-lines-menu")
    s.key("u")
    s.wait_title(window, lambda t: t.endswith("*"), what="the edited mark after 上へ移動")

    known = s.windows()
    s.key("ctrl+w")
    question = s.wait_dialog("^Korimado$", known, what="the close question")
    s.shot("close-question")
    s.key("alt+c")
    s.wait_gone(question, what="the question after キャンセル(C)")
    if window not in s.windows():
        raise desktop.RoadFailed("キャンセル(C) closed the window")
    s.expect_file("lines.txt", b"one\ntwo\n")

    s.activate(window)
    s.key("ctrl+w")
    question = s.wait_dialog("^Korimado$", known, what="the close question again")
    s.key("alt+s")
    s.wait_gone(window, what="the window after 保存(S)")
    s.expect_file("lines.txt", b"two\none\n")
