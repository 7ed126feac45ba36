#!/usr/bin/env python3
"""Tab keys in the settings window turn its pages (Ctrl+Tab, Ctrl+PgDn, Ctrl+PgUp), and so do the
tab titles' access keys (一般 G, エディタ E, ファイル F, プレビュー P); the settings window stays,
no menu of the document behind it opens, and its text and tabs stay as they were."""
import time

import desktop


def tab_strip(s, settings):
    x, y, _, _ = s.geometry(settings)
    return (x + 20, y + 18, 620, 30)


def strip_pixels(picture, box):
    x, y, w, h = box
    return b"".join(
        picture.raw[((y + row) * picture.width + x) * 3:((y + row) * picture.width + x + w) * 3] for row in range(h))


@desktop.road("settings_tabs", limit=150)
def walk(s):
    s.write("one.txt", b"first document\n")
    s.write("two.txt", b"second document\n")
    s.start(s.path("one.txt"), s.path("two.txt"))
    s.wait_window(r"^one\.txt")
    second = s.wait_window(r"^two\.txt", what="the second document")
    s.place(second)
    s.activate(second)
    s.key("ctrl+comma")
    settings = s.wait_window("^設定$", what="the settings window")
    s.activate(settings)
    time.sleep(0.5)
    box = tab_strip(s, settings)
    seen = [strip_pixels(s.shot("page-1"), box)]
    for number, key in enumerate(("ctrl+Tab", "ctrl+Next", "ctrl+Prior"), start=2):
        s.key(key)
        time.sleep(0.4)
        if settings not in s.windows():
            raise desktop.RoadFailed(f"{key} hid the settings window")
        active = s.run("xdotool", "getactivewindow", check=False).strip()
        if active != settings:
            raise desktop.RoadFailed(f"{key} made {s.title(active)!r} the active window")
        seen.append(strip_pixels(s.shot(f"page-{number}-{key}"), box))
        if seen[-1] == seen[-2]:
            raise desktop.RoadFailed(f"{key} did not turn the settings window's page")
    # Ctrl+Tab then Ctrl+PgDn went two pages on; Ctrl+PgUp one back.
    if seen[3] != seen[1]:
        raise desktop.RoadFailed("Ctrl+PgUp did not come back to the page Ctrl+Tab showed")
    if not s.windows(r"^one\.txt") or not s.windows(r"^two\.txt"):
        raise desktop.RoadFailed(f"the documents' windows changed: {s.titles()}")

    # By the titles' access keys: プレビュー (P) is a page not seen yet; 一般 (G) and エディタ (E) the
    # pages seen first; ファイル (F) is a fourth page, and no ファイル menu of the document behind.
    by_key = {}
    for key in ("alt+p", "alt+g", "alt+e", "alt+f"):
        s.key(key)
        time.sleep(0.4)
        active = s.run("xdotool", "getactivewindow", check=False).strip()
        if active != settings:
            raise desktop.RoadFailed(f"{key} made {s.title(active)!r} the active window")
        by_key[key] = strip_pixels(s.shot(f"by-{key}"), box)
    if by_key["alt+g"] != seen[0]:
        raise desktop.RoadFailed("Alt+G did not turn to 一般, the first page")
    if by_key["alt+e"] != seen[1]:
        raise desktop.RoadFailed("Alt+E did not turn to エディタ, the page Ctrl+Tab showed")
    pages = [by_key["alt+g"], by_key["alt+e"], by_key["alt+f"], by_key["alt+p"]]
    if len(set(pages)) != 4:
        raise desktop.RoadFailed("Alt+P and Alt+F did not each show a page of their own")
    s.key("Escape")
    s.wait_gone(settings, what="the settings window after Escape")
    if len(s.windows()) != 2:
        raise desktop.RoadFailed(f"a key left a window open: {s.titles()}")
    for name in ("one.txt", "two.txt"):
        wid = s.wait_window("^" + name.replace(".", r"\."))
        if (s.title(wid) or "").endswith("*"):
            raise desktop.RoadFailed(f"an access key typed into {name}")
