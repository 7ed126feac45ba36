#!/usr/bin/env python3
"""Keys reach what they name. F9 hides and shows the sidebar, shown with the keys in it: a typed
letter picks a file and Return opens it. ファイルブラウザを表示 (Ctrl+Alt+1) puts the keys there too,
yet a tab brought forward again (Ctrl+PgUp, Ctrl+PgDn) types into its text. Alt with a letter no
menu takes types nothing; 編集 ▸ 選択 ▸ 単語を選択 by its access keys selects the word and 編集 ▸ コピー
copies it; 共有… with no mail program says so in an alert. In the quick actions, after sort, undo,
重複行を削除, undo, sort, undo, typing 重複行を削除 lists that command, not the redo of the sort, and
実行 by its access key (Alt+E) runs it, typing nothing into the field."""
import os

import desktop


def sidebar_box(s, window):
    """The sidebar's rows of files."""
    x, y, width, height = s.geometry(window)
    return (x + 8, y + 190, 240, 100)


@desktop.road("keyboard_reach", limit=200)
def walk(s):
    s.write("project/alpha.txt", b"alpha\n")
    s.write("project/beta.txt", b"beta\n")
    s.write("project/lines.txt", b"b\na\nb\n")
    # A desktop whose mail helper finds no mail program: it notes what it was asked, and fails.
    s.write("bin/xdg-email", f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{s.path('mail-asked')}'\n"
                             "echo 'no method available for opening mailto:' >&2\nexit 3\n".encode())
    os.chmod(s.path("bin", "xdg-email"), 0o755)
    s.env["PATH"] = s.path("bin") + ":" + s.env["PATH"]
    program = s.start(s.path("project"))
    window = s.wait_window(r"^project", what="the folder's window")
    s.place(window)
    box = sidebar_box(s, window)
    shown = s.wait_screen(lambda p: p.ink(box) > 150, what="the sidebar listing the folder",
                          seen=lambda p: f"{p.ink(box)} inked pixels in the sidebar, not over 150")

    s.key("F9")
    hidden = s.wait_screen(lambda p: p.differing(shown, box) > 150, what="the sidebar hidden by F9",
                           seen=lambda p: f"{p.differing(shown, box)} pixels of the sidebar changed, not over 150")
    if hidden.ink(box) * 2 > shown.ink(box):
        raise desktop.RoadFailed(f"F9 left the sidebar's rows drawn ({hidden.ink(box)} of {shown.ink(box)})")
    s.key("F9")
    s.wait_screen(lambda p: p.ink(box) * 10 > shown.ink(box) * 8, what="the sidebar shown again by F9",
                  seen=lambda p: f"{p.ink(box)} inked pixels in the sidebar, {shown.ink(box)} when first shown")
    # The keys are in the sidebar: "b" picks beta.txt, Return opens it as a tab of this window.
    s.type("b")
    s.key("Return")
    beta = s.wait_window(r"^beta\.txt", what="beta.txt opened from the sidebar by keys")
    s.wait_no_window(r"^project", what="the folder's tab, behind beta.txt")
    s.activate(beta)

    # Ctrl+Alt+1 gives the sidebar the keys; "a" there picks alpha.txt and types nothing.
    s.key("ctrl+alt+1")
    s.type("a")
    s.shot("sidebar-has-the-keys")
    if s.title(beta).endswith("*"):
        raise desktop.RoadFailed("a letter typed for the sidebar went into beta.txt")
    s.key("ctrl+Page_Up")
    s.wait_window(r"^project", what="the folder's tab after Ctrl+PgUp")
    s.key("ctrl+Page_Down")
    beta = s.wait_window(r"^beta\.txt", what="beta.txt's tab after Ctrl+PgDn")
    s.type("Z")
    s.wait_title(beta, lambda t: t.endswith("*"), what="beta.txt edited by the key typed after the tab switch")
    # Alt with letters no menu takes: nothing is typed.
    s.key("alt+d", "alt+q", "alt+z")
    s.key("ctrl+s")
    s.expect_file("project/beta.txt", b"Zbeta\n")

    # 編集 (E) ▸ 選択 (E) ▸ 単語を選択 (W): the word under the caret, typed over.
    s.key("alt+e", "e", "w")
    s.type("word")
    s.key("ctrl+s")
    s.expect_file("project/beta.txt", b"word\n")
    # The edit menu opened by its keys acts on the text it was opened from: 選択 it, コピー (C) it.
    s.key("Home", "alt+e", "e", "w")
    copied = s.copied("alt+e", "c", what="the word copied by 編集 ▸ コピー from the keys")
    if copied != "word":
        raise desktop.RoadFailed(f"編集 ▸ コピー by its keys copied {copied!r}, not the selected word")
    # ファイル (F) ▸ 共有… (E): the failure is told in the program's own dialog, not passed over.
    s.key("alt+f", "e")
    s.wait_file("mail-asked", lambda data: data == f"--attach\n{s.path('project', 'beta.txt')}\n".encode(),
                what="the mail helper's arguments")
    told = s.wait_dialog("^メールプログラムを起動できませんでした", [beta], what="the alert saying why sharing failed")
    if s.window_pid(told) != program.pid or "DIALOG" not in s.window_type(told):
        raise desktop.RoadFailed(f"the window after 共有…, {s.title(told)!r}, is not the program's alert")
    tx, ty, tw, th = s.geometry(told)
    if s.shot("share-failed").ink((tx, ty, tw, th)) < 200:
        raise desktop.RoadFailed("the alert saying why sharing failed is not drawn")
    s.key("Return")
    s.wait_gone(told, what="the alert after OK")
    s.activate(beta)

    if s.read("project/alpha.txt") != b"alpha\n":
        raise desktop.RoadFailed("a key meant for the sidebar changed alpha.txt")

    # The quick actions name the redo for the step it would redo now.
    s.start(s.path("project/lines.txt"))
    lines = s.wait_window(r"^lines\.txt", what="lines.txt")
    s.activate(lines)
    for name in ("昇順で並べ替え", "重複行を削除", "昇順で並べ替え"):
        s.key("ctrl+a")
        s.command(name)
        s.wait_no_window("^クイックアクション$", what=f"the quick actions after {name}")
        s.activate(lines)
        s.key("ctrl+z")
    s.key("ctrl+s")
    s.expect_file("project/lines.txt", b"b\na\nb\n")
    s.key("ctrl+a")
    s.key("ctrl+k")
    panel = s.wait_window("^クイックアクション$", what="the quick actions")
    s.activate(panel)
    s.type("重複行を削除")
    # One row listed, the command itself: no redo named for a step it would not redo.
    px, py, pw, ph = s.geometry(panel)
    listed = (px + 30, py + 50, pw - 80, 200)
    picture = s.wait_screen(lambda p: p.rows_with_ink(listed), what="the quick actions listing 重複行を削除")
    rows = desktop.runs(picture.rows_with_ink(listed), gap=2)
    if len(rows) != 1:
        raise desktop.RoadFailed(f"the quick actions list {len(rows)} rows for 重複行を削除, not one: {rows}")
    s.key("alt+e")
    s.wait_no_window("^クイックアクション$", what="the quick actions after 実行 by Alt+E")
    s.activate(lines)
    s.key("ctrl+s")
    s.expect_file("project/lines.txt", b"b\na\n")
    if not program.running():
        raise desktop.RoadFailed("the program ended on the way")
