"""The end-to-end cases: what a user does with the installer, and what must
come of it."""

import os
import signal
import shutil
import time

import catalogue
import legibility
import pe
import verify
import walk
from machine import (MESSAGE_TITLE, WIZARD_TITLE, E2EError, control, log, visible_ids,
                     wait_until)
from walk import (ANSWER_MESSAGE, DRIVE_LETTER_MESSAGE, FAILURE_MESSAGE, FOLDER_MESSAGE, UNFINISHED_MESSAGE,
                  SUCCESS_MESSAGE, WORD_BASE_MESSAGE, Walk)

SCTRL = ("SCtrlSet1.bin", b"keyboard settings of this machine\r\n" * 20)
SAMPLE = "日出江花红胜火"

CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


def new_run(ctx, system, name, exe=None, beside=(), drives=("E",), seed=None):
    m = ctx.machine(system, name)
    folders = {}
    for letter in drives:
        folders[letter] = m.map_drive(letter, os.path.join(m.work, "drive-" + letter.lower()))
    if seed:
        seed(folders)
    inst = ctx.start(m, exe, beside)
    return m, inst, Walk(ctx, m, inst, name)


def check_system(ctx, m, system):
    facts = m.system_facts()
    want = 1252 if system == "en" else 936
    ctx.check("%s: Windows code page %d" % (system, want), facts["acp"] == want,
              "code page %s" % facts["acp"])
    if system == "en":
        ctx.check("en: no font for GB2312 text is visible", not facts["gb2312_fonts"],
                  "fonts: %s" % facts["gb2312_fonts"])
    else:
        ctx.check("zh: a CJK font is visible", facts["gb2312_fonts"], "no GB2312 font")


# ---- the typical run ------------------------------------------------------------

def check_page0(ctx, run, w):
    ctx.check("%s: page 0 opens with '@' in the drive box" % run.name,
              control(w, 1002)["text"] == "@", "drive box holds %r" % control(w, 1002)["text"])
    ctx.check("%s: the rest of the path reads ':\\TolvoUsb'" % run.name,
              control(w, 1038)["text"] == ":\\TolvoUsb", repr(control(w, 1038)["text"]))
    ctx.check("%s: the focus starts in the drive box" % run.name, w["focus_id"] == 1002,
              "focus on %d" % w["focus_id"])
    ctx.check("%s: Back is hidden on page 0" % run.name, not control(w, 3)["visible"])
    ctx.check("%s: the two unused check boxes are hidden" % run.name,
              not (control(w, 1004)["visible"] or control(w, 1005)["visible"]))
    ctx.check("%s: the progress bar is hidden" % run.name, not control(w, 1026)["visible"])


def sample_cells(ctx, run, picture, w):
    """Ink of the display-test sample, cut into its seven character cells."""
    left, top, right, bottom = control(w, 1018)["rect"]
    wl, wt = w["rect"][0], w["rect"][1]
    box = (left - wl, top - wt, right - wl, bottom - wt)
    face = picture.pixel(box[0] + 1, box[1] + 1)
    region = picture.crop(box)
    ink = [(x, y) for y in range(region.height) for x in range(region.width)
           if region.pixel(x, y) != face]
    return region, ink


def check_sample(ctx, run, picture, w, system, facts=None):
    """A real font's Chinese glyphs are 16 pixels tall and all different. On
    a system without Chinese support the sample may still show ink, the
    GB2312 bytes read as Latin-1 letters or a fallback's boxes or dots, so
    there the judge is the font the sample got: the one the font mapper
    chose for the installer's request, which must be of another character
    set and hold none of the sample's characters."""
    region, ink = sample_cells(ctx, run, picture, w)
    shapes, height = 0, 0
    if ink:
        xs = [x for x, _ in ink]
        ys = [y for _, y in ink]
        x0, x1, y0 = min(xs), max(xs) + 1, min(ys)
        height = max(ys) + 1 - y0
        step = (x1 - x0) / 7.0
        cells = []
        for k in range(7):
            a, b = int(x0 + k * step), int(x0 + (k + 1) * step)
            cell = frozenset((x - a, y - y0) for x, y in ink if a <= x < b)
            if len(cell) >= 20:
                cells.append(cell)
        shapes = len(set(cells))
    glyphs = shapes == 7 and height >= 10
    font = (facts or {}).get("sample_font", {})
    detail = "%d distinct character shapes, ink %d pixels tall; font %r, charset %s, %s of 7 glyphs" % (
        shapes, height, font.get("face"), font.get("charset"), font.get("sample_glyphs"))
    if system == "zh":
        ctx.check("zh: the display-test sample shows seven Chinese glyphs", glyphs, detail)
        ctx.check("zh: the sample's font is of the GB2312 set, with all seven characters",
                  font.get("charset") == 134 and
                  font.get("sample_glyphs") == 7, detail)
    else:
        ctx.check("en: the display-test sample shows no glyph of a Chinese font",
                  font.get("charset") not in (None, 134) and font.get("sample_glyphs") == 0, detail)


def typical_walk(ctx, system, name):
    m, inst, run = new_run(ctx, system, name, beside=[SCTRL])
    check_system(ctx, m, system)
    w = run.start()
    check_page0(ctx, run, w)
    run.shot("page0", w)
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    with open(os.path.join(run.shot_dir, "atlas.z"), "wb") as f:
        f.write(resources.get(catalogue.ATLAS, b""))

    # Enter at once: the drive letter is still "@".
    inst.key("Return")
    msg = run.expect_message(DRIVE_LETTER_MESSAGE, "drive-letter")
    run.answer(msg, 1)
    w = run.wait_page(0)
    inst.type("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] in ("E", "e"), 10, "the typed letter")
    ctx.check("%s: typing e shows E" % name, control(w, 1002)["text"] == "E",
              "shows %r" % control(w, 1002)["text"])
    run.shot("page0-e", w)
    inst.click(w, 1001)
    w = run.wait_page(1)
    ctx.check("%s: page 1 starts with no answer" % name,
              control(w, 1007).get("checked") == 0 and control(w, 1008).get("checked") == 0)
    ctx.check("%s: Back is shown and enabled on page 1" % name,
              control(w, 3)["visible"] and control(w, 3)["enabled"])
    picture = run.shot("page1", w)
    check_sample(ctx, run, picture, w, system, m.system_facts())

    # Enter with no answer.
    inst.key("Return")
    msg = run.expect_message(ANSWER_MESSAGE, "answer")
    run.answer(msg, 1)
    w = run.wait_page(1)
    w = run.answer_ok(w)
    ctx.check("%s: checking the first answer leaves the second clear" % name,
              control(w, 1008).get("checked") == 0)
    run.shot("page1-answered", w)
    inst.click(w, 1001)

    w = run.wait_page(2)
    english = verify.inflate(resources[catalogue.LICENSE_EN]) if catalogue.LICENSE_EN in \
        resources else b""
    ctx.check("%s: page 2 opens on the English licence" % name,
              control(w, 1010).get("checked") == 1 and control(w, 1014)["visible"] and
              not control(w, 1019)["visible"])
    ctx.check("%s: the English licence text is shown whole" % name,
              control(w, 1014)["text"].replace("\r\n", "\n") ==
              english.decode("latin-1").replace("\r\n", "\n"),
              "%d characters shown" % len(control(w, 1014)["text"]))
    run.shot("page2-english", w)
    inst.click(w, 1010, (0.05, 0.5))
    w = run.wait_page(2, extra=lambda w: control(w, 1019)["visible"])
    cn = verify.inflate(resources[catalogue.LICENSE_CN]) if catalogue.LICENSE_CN in resources \
        else b""
    # One line per CR; the LF after it belongs to no line; text after the
    # last CR is not a line.
    parts = cn.split(b"\r")[:-1] if cn else []
    lines = parts[:1] + [p[1:] if p.startswith(b"\n") else p for p in parts[1:]]
    ctx.check("%s: clearing English shows the Chinese licence" % name,
              control(w, 1010).get("checked") == 0 and not control(w, 1014)["visible"])
    shown = [legibility.ansi_text(t, m.acp()) for t in control(w, 1019).get("items", [])]
    ctx.check("%s: the Chinese licence list holds its %d lines" % (name, len(lines)),
              control(w, 1019).get("count") == len(lines) and len(lines) > 0,
              "%s items" % control(w, 1019).get("count"))
    ctx.check("%s: the list shows the licence's lines in order" % name,
              shown == [line.decode("gbk") for line in lines],
              "first difference at line %s" % next(
                  (i for i, (a, b) in enumerate(zip(shown, lines)) if a != b.decode("gbk")),
                  min(len(shown), len(lines))))
    run.shot("page2-chinese", w, extra={"lines": shown})
    inst.click(w, 1010, (0.05, 0.5))
    w = run.wait_page(2, extra=lambda w: control(w, 1014)["visible"])
    ctx.check("%s: checking English again shows the English licence" % name,
              control(w, 1010).get("checked") == 1 and not control(w, 1019)["visible"])
    inst.click(w, 1001)

    w = run.wait_page(3)
    items = [legibility.ansi_text(t, m.acp()) for t in control(w, 1031).get("items", [])]
    ctx.check("%s: the language list reads English, Simplified, Traditional" % name,
              items == legibility.LANGUAGES, "items %r" % items)
    ctx.check("%s: English is selected first" % name, control(w, 1031).get("selected") == 0)
    run.shot("page3", w)
    w = run.pick_language(w, 2, shot="page3-list")
    ctx.check("%s: the Traditional Chinese entry carries code 2" % name,
              control(w, 1031).get("selected_data") == 2)
    run.shot("page3-traditional", w)

    clicked = run.install(w)
    # The bar, while the installer holds the screen for at least 5 seconds.
    time.sleep(1.5)
    if not inst.exited() and not m.visible_x_windows(MESSAGE_TITLE):
        progress = inst.find(WIZARD_TITLE, busy_ok=True)
        if progress is not None:
            # A busy installer answers no state queries: the walk knows
            # which language the field shows.
            run.shot("installing", progress, extra={"language": 2})
            # On a loaded machine the picture can come after the result
            # message has opened over the bar: no picture of the install then.
            if m.visible_x_windows(MESSAGE_TITLE):
                run.drop_last_shot()
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "success")
    w = inst.find(WIZARD_TITLE)
    bar = control(w, 1026) if w else {}
    ctx.check("%s: the progress bar stands at 100" % name,
              bar.get("visible") and bar.get("position") == 100,
              "bar %s at %s" % ("shown" if bar.get("visible") else "hidden", bar.get("position")))
    ctx.check("%s: Next, Back and Cancel are hidden during the final step" % name,
              w is not None and not ({1001, 2, 3} & visible_ids(w)))
    run.finish(msg)
    verify.check_installed(ctx, name, m, "E", resources, display_ok=True, language=2,
                           windows_file=SCTRL)
    return m, run


@case("walk_en")
def walk_en(ctx):
    typical_walk(ctx, "en", "walk-en")


@case("walk_zh")
def walk_zh(ctx):
    typical_walk(ctx, "zh", "walk-zh")


# ---- legibility -------------------------------------------------------------------

def load_shots(folder):
    import json
    import pngread
    shots = []
    if not os.path.isdir(folder):
        return shots
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json"):
            with open(os.path.join(folder, name)) as f:
                meta = json.load(f)
            meta["label"] = name[3:-5]
            meta["picture"] = pngread.load(os.path.join(folder, name[:-5] + ".png"))
            shots.append(meta)
    return shots


def caption_boxes(shot):
    """(what, box in picture coordinates, caption, ink test, focused) for every
    bilingual caption of the window in the shot."""
    w = shot["window"]
    wl, wt = w["rect"][0], w["rect"][1]
    found = []

    def box(c):
        left, top, right, bottom = c["rect"]
        return (left - wl, top - wt, right - wl, bottom - wt)

    def button(what, c, caption, ink=legibility.black):
        # Owner-drawn buttons draw a dotted focus rectangle over the caption.
        owner_drawn = c["class"].lower() == "button" and c["style"] & 0xF == 0xB
        found.append((what, box(c), caption, ink, owner_drawn and c["focus"]))

    shown = {c["id"]: c for c in w["children"] if c["visible"]}
    over = shot["extra"].get("dropdown")
    if over:
        # Controls under the open list cannot be seen.
        ol, ot, orr, ob = over["rect"]
        shown = {i: c for i, c in shown.items() if c["rect"][2] <= ol or c["rect"][0] >= orr or
                 c["rect"][3] <= ot or c["rect"][1] >= ob or i == 1031}
    if shot["kind"] == "wizard":
        for cid, caption in legibility.WIZARD_CAPTIONS.items():
            if cid in shown:
                button("control %d" % cid, shown[cid], caption)
        if 1001 in shown:
            install = "page3" in shot["label"]
            button("control 1001", shown[1001],
                   legibility.INSTALL_CAPTION if install else legibility.NEXT_CAPTION)
        if 1019 in shown and shot["extra"].get("lines"):
            c = shown[1019]
            left, top, right, bottom = c["client"]
            first = c.get("top", 0)
            for i, line in enumerate(shot["extra"]["lines"][first:]):
                y = top + 23 * i
                if y + 23 > bottom:
                    break
                if legibility.runs(line) and len(line.encode("gbk")) * 8 < right - left - 4:
                    found.append(("licence line %d" % (first + i),
                                  (left - wl, y - wt, right - wl, y + 23 - wt), line,
                                  legibility.black, False))
        if 1031 in shown:
            c = shown[1031]
            # The closed list shows the chosen entry: light strokes on the
            # selection colour while it is highlighted, dark ones otherwise.
            # While the installer is busy the probe reads no selection, and
            # the walk says which entry it chose.
            caption = legibility.LANGUAGES[c.get("selected", shot["extra"].get("language", 0))]
            found.append(("language field", box(c), caption, legibility.either, False))
        box_window = shot["extra"].get("dropdown")
        if box_window:
            left, top, right, bottom = box_window["client"]
            for i, caption in enumerate(legibility.LANGUAGES):
                y = top + 23 * i
                found.append(("language list entry %d" % i,
                              (left - wl, y - wt, right - wl, y + 23 - wt), caption,
                              legibility.either, False))
    elif shot["kind"] == "message":
        for cid, caption in legibility.MESSAGE_CAPTIONS.items():
            if cid in shown:
                button("button %d" % cid, shown[cid], caption)
        if 1013 in shown:
            button("message line", shown[1013], shot["extra"]["chinese"])
    elif shot["kind"] == "chooser":
        for cid, caption in legibility.CHOOSER_CAPTIONS.items():
            if cid in shown:
                button("chooser control %d" % cid, shown[cid], caption)
    return found


@case("legibility_en")
def legibility_en(ctx):
    """Every bilingual caption of the English-system runs reads through the
    atlas cells: found pixel for pixel in the screenshots."""
    root = ctx.screenshot_root
    atlas_path = os.path.join(root, "walk-en", "atlas.z")
    if not os.path.exists(atlas_path):
        raise E2EError("no pictures of the English walk in %s (run e2e_walk_en first)" % root)
    with open(atlas_path, "rb") as f:
        atlas = legibility.Atlas(f.read())
    seen = set()
    for folder in ("walk-en", "browse-en", "reinstall-en", "fault-drive-7", "fault-damaged-row",
                   "fault-pulled-drive", "transaction-refused", "drive-box-en", "usage-en"):
        for shot in load_shots(os.path.join(root, folder)):
            for what, box, caption, ink, focused in caption_boxes(shot):
                for is_ink in ((legibility.black, legibility.white) if ink is legibility.either
                               else (ink,)):
                    where, error = legibility.check_caption(atlas, shot["picture"], box, caption,
                                                            is_ink, focused)
                    if where is not None:
                        break
                ctx.check("%s/%s: %s '%s' reads from the atlas" % (folder, shot["label"], what,
                                                                  caption),
                          where is not None, error or "")
                seen.add(caption)
    for caption in (legibility.NEXT_CAPTION, legibility.INSTALL_CAPTION,
                    legibility.WIZARD_CAPTIONS[3], legibility.WIZARD_CAPTIONS[2],
                    legibility.WIZARD_CAPTIONS[1017], SUCCESS_MESSAGE[0],
                    legibility.MESSAGE_CAPTIONS[1], legibility.MESSAGE_CAPTIONS[6],
                    legibility.MESSAGE_CAPTIONS[7], legibility.CHOOSER_CAPTIONS[1008],
                    legibility.CHOOSER_CAPTIONS[1010], FOLDER_MESSAGE[0], FAILURE_MESSAGE[0], UNFINISHED_MESSAGE[0],
                    WORD_BASE_MESSAGE[0], ANSWER_MESSAGE[0], DRIVE_LETTER_MESSAGE[0],
                    cases_damaged.DAMAGED_MESSAGE[0], cases_drive_box.missing_drive_message("Q")[0],
                    cases_silent.USAGE_MESSAGE[0]):
        ctx.check("legibility: '%s' was pictured and checked" % caption, caption in seen,
                  "no picture shows it")


# ---- back through every page ----------------------------------------------------

@case("back_en")
def back_en(ctx):
    m, inst, run = new_run(ctx, "en", "back-en", seed=seed_drive)
    before = walk.snapshot(m.drives["E"])
    w = run.start()
    w = run.to_page1("e")
    inst.click(w, 3)
    w = run.wait_page(0)
    ctx.check("back: page 1 -> page 0, Back hidden again",
              not control(w, 3)["visible"] and not control(w, 3)["enabled"])
    ctx.check("back: the drive letter is kept", control(w, 1002)["text"] == "E",
              repr(control(w, 1002)["text"]))
    inst.click(w, 1001)
    w = run.wait_page(1)
    w = run.answer_ok(w)
    inst.click(w, 1001)
    w = run.wait_page(2)
    inst.click(w, 1010, (0.05, 0.5))  # the Chinese licence
    w = run.wait_page(2, extra=lambda w: control(w, 1019)["visible"])
    inst.click(w, 3)
    w = run.wait_page(1)
    ctx.check("back: page 2 -> page 1 keeps the answer", control(w, 1007).get("checked") == 1)
    inst.click(w, 1001)
    w = run.wait_page(2)
    ctx.check("back: Next from page 1 checks English again",
              control(w, 1010).get("checked") == 1 and control(w, 1014)["visible"])
    ctx.check("back: the Chinese licence is loaded once",
              control(w, 1019).get("count", 0) > 0)
    count = control(w, 1019).get("count")
    inst.click(w, 1001)
    w = run.wait_page(3)
    inst.click(w, 3)
    w = run.wait_page(2)
    ctx.check("back: page 3 -> page 2", control(w, 3)["visible"])
    ctx.check("back: the licence list still holds %s lines" % count,
              control(w, 1019).get("count") == count, "%s" % control(w, 1019).get("count"))
    inst.click(w, 3)
    w = run.wait_page(1)
    inst.click(w, 3)
    w = run.wait_page(0)
    inst.click(w, 1001)
    w = run.wait_page(1)
    ctx.check("back: Next from page 0 clears both answers",
              control(w, 1007).get("checked") == 0 and control(w, 1008).get("checked") == 0)
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("back: Cancel ends with exit code 0", code == 0, "exit code %d" % code)
    ctx.check("back: nothing written to the drive", walk.snapshot(m.drives["E"]) == before,
              walk.describe_difference(before, walk.snapshot(m.drives["E"])))


# ---- Cancel, Escape and the close box on every page ---------------------------------

def seed_drive(folders):
    """A drive that already holds a trained word base and a stale user dictionary."""
    walk.seed_word_base(folders["E"])
    with open(os.path.join(folders["E"], "TolvoUsb", "pykeys.dic0101"), "wb") as f:
        f.write(b"user dictionary")


def go_to_page(run, page):
    if page == 0:
        return run.wizard(timeout=30)
    w = run.start()
    if page >= 1:
        w = run.to_page1("e")
    if page >= 2:
        w = run.to_page2(w)
    if page >= 3:
        w = run.to_page3(w)
    return w


def quit_run(ctx, m, page, how):
    """Walks to `page` and leaves the wizard by `how`; nothing may be written."""
    drive = os.path.join(m.work, "drive-e")
    if os.path.exists(drive):
        shutil.rmtree(drive)
    os.makedirs(drive)
    seed_drive({"E": drive})
    m.map_drive("E", drive)
    before = walk.snapshot(drive)
    windows_before = set(os.listdir(m.windows_folder))
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "quit-%d-%s" % (page, how))
    w = go_to_page(run, page)
    if how == "cancel":
        inst.click(w, 2)
    elif how == "escape":
        inst.key("Escape")
    else:
        inst.close_box(w)
    code = inst.wait_exit(15)
    label = "page %d, %s" % (page, {"cancel": "Cancel", "escape": "Escape",
                                    "close": "close box"}[how])
    ctx.check("%s: ends with exit code 0" % label, code == 0, "exit code %d" % code)
    after = walk.snapshot(drive)
    ctx.check("%s: writes nothing to the drive" % label, after == before,
              walk.describe_difference(before, after))
    added = set(os.listdir(m.windows_folder)) - windows_before
    ctx.check("%s: writes nothing to the Windows folder" % label, not added,
              "added %s" % sorted(added))


@case("quit_en")
def quit_en(ctx):
    m = ctx.machine("en", "quit")
    for page in range(4):
        for how in ("cancel", "escape"):
            quit_run(ctx, m, page, how)
    quit_run(ctx, m, 3, "close")


# ---- Browse -----------------------------------------------------------------------

@case("browse_en")
def browse_en(ctx):
    m, inst, run = new_run(ctx, "en", "browse-en", drives=("E", "F"))
    deep = os.path.join(m.drives["F"], "alpha", "beta", "gamma")
    os.makedirs(deep)
    w = run.start()
    inst.click(w, 1003)
    chooser = inst.chooser()
    ctx.check("browse: the chooser shows the directory and drive lists with their labels",
              {1121, 1137, 1008, 1010, 1, 2} <= visible_ids(chooser),
              "visible: %s" % sorted(visible_ids(chooser)))
    ctx.check("browse: the chooser hides the file controls",
              not ({1152, 1120, 1136, 1090, 1089} & visible_ids(chooser)))
    run.shot("chooser", chooser, "chooser")
    # Cancel first: nothing changes.
    inst.click(chooser, 2)
    wait_until("the chooser to close", lambda: not any(
        {1121, 1137} <= {c["id"] for c in t.get("children", [])} for t in inst.top_windows()), 10)
    w = run.wait_page(0)
    ctx.check("browse: Cancel in the chooser keeps '@'", control(w, 1002)["text"] == "@",
              repr(control(w, 1002)["text"]))
    inst.click(w, 1003)
    chooser = inst.chooser()
    chooser = choose_folder(inst, chooser, "f", ["alpha", "beta", "gamma"])
    ctx.check("browse: the chooser shows f:\\alpha\\beta\\gamma open",
              control(chooser, 1088)["text"].lower().rstrip("\\") == "f:\\alpha\\beta\\gamma",
              repr(control(chooser, 1088)["text"]))
    run.shot("chooser-deep", chooser, "chooser")
    inst.click(chooser, 1)
    w = run.wait_page(0, extra=lambda w: control(w, 1002)["text"] != "@")
    ctx.check("browse: a folder three levels deep on F: gives 'F'",
              control(w, 1002)["text"] == "F", repr(control(w, 1002)["text"]))
    inst.click(w, 1001)
    w = run.wait_page(1)
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("browse: exit code 0 after Cancel", code == 0, "exit code %d" % code)
    ctx.check("browse: nothing written to F:", sorted(os.listdir(m.drives["F"])) == ["alpha"])


def dropped_list(inst):
    return wait_until("a list to drop down", lambda: next(
        (t for t in inst.top_windows() if t["class"] == "ComboLBox" and t["visible"]), None), 10)


def choose_folder(inst, chooser, drive, folders):
    """Picks the drive from the drive list, then opens each folder with a
    double-click in the directory list, as a user would."""
    drives = control(chooser, 1137)
    entries = [e.lower() for e in drives.get("items", [])]
    index = next((i for i, e in enumerate(entries) if e.strip("[]-") == drive), None)
    if index is None:
        raise E2EError("drive %s: is not in the chooser's list %r" % (drive, entries))
    inst.click(chooser, 1137)
    box = dropped_list(inst)
    left, top, right, bottom = box["client"]
    height = drives.get("item_height") or 16
    inst.click_at((left + right) // 2, top + height * index + height // 2)
    chooser = inst.chooser(lambda c: control(c, 1088)["text"].lower().startswith(drive + ":"), 10)
    for name in folders:
        dirs = control(chooser, 1121)
        items = [i.lower() for i in dirs.get("items", [])]
        index = next((i for i, e in enumerate(items) if e.strip("[]") == name), None)
        if index is None:
            raise E2EError("folder %s is not in the directory list %r" % (name, items))
        left, top, right, bottom = dirs["client"]
        height = dirs.get("item_height") or 16
        y = top + (index - dirs.get("top", 0)) * height + height // 2
        rx, ry = inst.machine.to_root((left + right) // 2, y)
        inst.machine.xdotool("mousemove", rx, ry)
        time.sleep(0.05)
        inst.machine.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        chooser = inst.chooser(lambda c: control(c, 1088)["text"].lower().rstrip("\\")
                               .endswith("\\" + name), 10)
    return chooser


# ---- a second install onto the same drive -------------------------------------------

def quick_install(ctx, run, letter="e", language_index=None):
    """Keyboard and mouse through the four pages; returns the click time."""
    w = run.start()
    w = run.to_page1(letter)
    w = run.to_page2(w)
    w = run.to_page3(w)
    if language_index is not None:
        w = run.pick_language(w, language_index)
    return run.install(w)


def train(folder):
    """The user works with the suite: the word base learns, dictionaries appear."""
    files = walk.trained_word_base()
    walk.seed_word_base(folder, files)
    return files


@case("reinstall_en")
def reinstall_en(ctx):
    m, inst, run = new_run(ctx, "en", "reinstall-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    clicked = quick_install(ctx, run)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "first-success", minimum=0)
    run.finish(msg)
    drive = m.drives["E"]
    trained = train(drive)
    # Stale user dictionaries, read-only and hidden as the suite leaves them
    # (pykeys.dic and gbkflat.dic themselves are payload rows, written anew).
    stale = []
    for dic, suffix in (("flatAuto.dic", ""), ("flatAdjust.dic", ""), ("pykeys.dic", "0101"),
                        ("Gbkflat.dic", "1111"), ("flatAdjust.dic", "0001")):
        path = "E:\\TolvoUsb\\%s%s" % (dic, suffix)
        with open(m.host_path(path), "wb") as f:
            f.write(b"user words")
        m.probe("set-attributes", path, "3")
        stale.append(path)
    m.shutdown()

    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "reinstall-en")
    clicked = quick_install(ctx, run)
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
    run.answer(question, 7)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "second-success", minimum=0)
    run.finish(msg)
    walk.check_word_base(ctx, "reinstall, No", drive, trained)
    for path in stale:
        ctx.check("reinstall: stale user dictionary %s removed" % path,
                  not os.path.exists(m.host_path(path)))
    verify.check_installed(ctx, "reinstall, No", m, "E", resources, display_ok=True, language=0,
                           kept_word_base=trained)

    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "reinstall-yes")
    clicked = quick_install(ctx, run)
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base-yes", style=4, timeout=60)
    run.answer(question, 6)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "third-success", minimum=0)
    run.finish(msg)
    verify.check_installed(ctx, "reinstall, Yes", m, "E", resources, display_ok=True,
                           language=0)


# ---- faults -------------------------------------------------------------------------

def mount(ctx, *args):
    import subprocess
    result = subprocess.run(["mount"] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    if result.returncode != 0:
        ctx.skip("cannot mount here (%s): %s" % (" ".join(args),
                                                  result.stdout.decode(errors="replace").strip()))


def unmount(path):
    import subprocess
    subprocess.run(["umount", "-l", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fault_run(ctx, name, prepare=None, patch=None, keep_word_base=True):
    """A run on a drive that holds a trained word base (unless the drive
    cannot hold one), with an installer that `patch` may edit first."""
    m = ctx.machine("en", name)
    drive = os.path.join(m.work, "drive-e")
    os.makedirs(drive)
    trained = walk.seed_word_base(drive) if keep_word_base else None
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    if patch:
        patch(m, exe, resources)
    if prepare:
        prepare(m, drive, resources)
    m.map_drive("E", drive)
    inst = m.start_installer(exe)
    ctx.installers.append(inst)
    return m, inst, Walk(ctx, m, inst, name), trained, resources


def answer_keep(run, another_message=False):
    """No to the word-base question. When `another_message` follows at once,
    only the click: the message dialog stays on the screen."""
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
    if another_message:
        run.inst.click(question, 7)
    else:
        run.answer(question, 7)


@case("fault_disk_full")
def fault_disk_full(ctx):
    """A fresh install onto a small drive that another program fills the
    moment the journal is written: the space check found room, then the room
    went. The run fails at the first short write, the roll-back frees what it
    wrote, and the log names the refused file with the system's error."""
    if os.geteuid() != 0:
        ctx.skip("mounting a small tmpfs needs root")
    # A loaded machine may leave the watcher asleep while the installer
    # writes the whole suite: an attempt that finds the links already made
    # when it stops the installer tested nothing and is made again.
    for attempt in range(1, 4):
        if disk_full_attempt(ctx, attempt):
            return
    raise E2EError("drive filled during the run: in three attempts the installer had written "
                   "the whole suite before the other program could take the room")


def journal_written(path):
    try:
        return os.path.getsize(path) > 0
    except OSError:
        return False


def disk_full_attempt(ctx, attempt):
    """One attempt of the case; False when the moment was missed."""
    import cases_many
    m = ctx.machine("en", "fault-disk-full-%d" % attempt)
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    drive = os.path.join(m.work, "drive-e")
    os.makedirs(drive)
    # Room for the new suite and a little more, as the space check wants.
    total = sum(len(verify.inflate(resources[r.resource])) for r in catalogue.CATALOGUE
                if r.resource in resources)
    kib = total // 1024 + 2048
    mount(ctx, "-t", "tmpfs", "-o", "size=%dk" % kib, "tmpfs", drive)
    try:
        m.map_drive("E", drive)
        before = walk.snapshot(drive)
        free_before = os.statvfs(drive).f_bavail
        inst = m.start_installer(exe, args=["/LOG=C:\\full.log"])
        ctx.installers.append(inst)
        run = Walk(ctx, m, inst, "fault-disk-full")
        journal = os.path.join(drive, "TolvoUsb", "TolvoUsbSetup.journal")
        links = [os.path.join(drive, name) for name in ("Tolvo.lnk", "Tolvo Uninstall.lnk")]
        filler = os.path.join(drive, "other program.dat")
        clicked = quick_install(ctx, run)
        # The journal is written in one write: once it holds bytes, the
        # next write of the run is its first change (a stop between the
        # journal's create and its write would refuse the journal itself,
        # before there is anything to roll back).
        wait_until("the journal before the first change", lambda: journal_written(journal) or
                   inst.exited(), 60, 0.0005)
        # The other program takes the room while the installer stands still
        # (stopped as a whole, as a busy machine may hold it).
        os.kill(inst.process.pid, signal.SIGSTOP)
        if all(os.path.exists(link) for link in links):
            log("     attempt %d: the installer had written the whole suite when it was stopped; "
                "once more" % attempt)
            os.kill(inst.process.pid, signal.SIGCONT)
            inst.kill()
            return False
        try:
            # Unbuffered: a buffered file's close flushes what the full drive
            # refused once more, and raises outside the loop.
            with open(filler, "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 65536)
                except OSError:
                    pass
        finally:
            os.kill(inst.process.pid, signal.SIGCONT)
        msg = run.wait_result(clicked, FAILURE_MESSAGE, "disk-full-failure", minimum=0)
        run.finish(msg)
        label = "drive filled during the run (%d KiB)" % kib
        os.remove(filler)
        after = walk.snapshot(drive)
        files = sorted(rel for rel, entry in after.items() if entry[0] != "dir")
        ctx.check("%s: no file of the run is left" % label, not files, "left: %s" % files[:6])
        ctx.check("%s: the roll-back freed all it took" % label,
                  os.statvfs(drive).f_bavail == free_before,
                  "%d blocks free, %d before" % (os.statvfs(drive).f_bavail, free_before))
        # The install folder and its doc folder were the run's own: they go too.
        ctx.check("%s: nothing differs, the new install folder is gone too" % label,
                  {rel for rel in after if rel not in before} == set(),
                  walk.describe_difference(before, after))
        lines = cases_many.read_log(ctx, label, m, "C:\\full.log")
        cases_many.expect_lines(ctx, label, lines,
                                [r"^check: space ",
                                 # Whichever file the drive refuses first: a row or, on a
                                 # fast run, a link in the root.
                                 r"^failed: E:\\\S.*: .* \(error 112\)$",
                                 r"^roll-back: the new files are removed, the old suite is back as it was$",
                                 r"^result: exit code 0, the wizard ended$"])
        return True
    finally:
        m.shutdown()
        unmount(drive)


@case("fault_read_only")
def fault_read_only(ctx):
    if os.geteuid() != 0:
        ctx.skip("a read-only bind mount needs root")

    def read_only(m, drive, resources):
        staged = drive + ".rw"
        os.rename(drive, staged)
        os.makedirs(drive)
        mount(ctx, "--bind", staged, drive)
        mount(ctx, "-o", "remount,bind,ro", drive)

    # An empty read-only drive: the folder cannot be made.
    m, inst, run, _, _ = fault_run(ctx, "fault-read-only", prepare=read_only,
                                   keep_word_base=False)
    try:
        quick_install(ctx, run)
        msg = run.expect_message(FOLDER_MESSAGE, "read-only-folder")
        run.answer(msg, 1)
        w = run.wait_page(3)
        ctx.check("read-only drive: the wizard stays usable on page 3",
                  {1001, 2, 3} <= visible_ids(w))
        inst.click(w, 2)
        code = inst.wait_exit(20)
        ctx.check("read-only drive: exit code 0", code == 0, "exit code %d" % code)
    finally:
        m.shutdown()
        unmount(m.drives["E"])

    # A read-only drive that holds the suite and a trained word base.
    m, inst, run, trained, _ = fault_run(ctx, "fault-read-only-suite", prepare=read_only)
    try:
        clicked = quick_install(ctx, run)
        answer_keep(run)
        msg = run.wait_result(clicked, FAILURE_MESSAGE, "read-only-failure", minimum=0)
        run.finish(msg)
        walk.check_word_base(ctx, "read-only drive", m.drives["E"], trained)
    finally:
        m.shutdown()
        unmount(m.drives["E"])


def replace_resource(resource, data):
    def patch(m, exe, resources):
        m.put_file("C:\\e2e\\replacement.z", data(resources[resource]))
        m.probe("resource-set", exe, str(resource), "C:\\e2e\\replacement.z")
        m.shutdown()
    return patch


@case("fault_missing_row")
def fault_missing_row(ctx):
    row = catalogue.row(9)  # tips.txt, an ignored row

    # A build without the file: neither its stream nor its manifest row.
    def delete(m, exe, resources):
        replace_resource(pe.MANIFEST, lambda data: pe.manifest_without(data, row.resource))(
            m, exe, resources)
        pe.remove_resource(m.host_path(exe), "TEXT", row.resource)
    m, inst, run, trained, resources = fault_run(ctx, "fault-missing-row", patch=delete)
    clicked = quick_install(ctx, run)
    answer_keep(run)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "missing-row-success")
    run.finish(msg)
    verify.check_installed(ctx, "missing ignored row", m, "E", resources, language=0,
                           kept_word_base=trained, missing_rows=(row.number,), doc_folder=False)
    walk.check_word_base(ctx, "missing ignored row", m.drives["E"], trained)


@case("fault_drive_7")
def fault_drive_7(ctx):
    """A drive where the folder cannot be made (a file named TolvoUsb in its
    place; the drive box takes no "7" any more): the folder message on page
    3, Back to the letter, and an install on E: afterwards."""
    def file_in_place(m, drive, resources):
        blocked = m.map_drive("G", os.path.join(m.work, "drive-g"))
        with open(os.path.join(blocked, "TolvoUsb"), "wb") as f:
            f.write(b"a file, not a folder")
    m, inst, run, trained, resources = fault_run(ctx, "fault-drive-7", prepare=file_in_place)
    w = run.start()
    w = run.to_page1("g")
    w = run.to_page2(w)
    w = run.to_page3(w)
    run.install(w)
    msg = run.expect_message(FOLDER_MESSAGE, "folder")
    run.answer(msg, 1)
    w = run.wait_page(3)
    ctx.check("drive 7: after the message page 3 is shown with Back, Agree/Install, Cancel",
              {1001, 2, 3} <= visible_ids(w), "visible: %s" % sorted(visible_ids(w)))
    inst.click(w, 3)
    w = run.wait_page(2)
    inst.click(w, 3)
    w = run.wait_page(1)
    inst.click(w, 3)
    w = run.wait_page(0)
    ctx.check("drive 7: Back leads to the drive letter", control(w, 1002)["text"] == "G")
    ctx.check("drive 7: the file in the folder's place is left alone",
              os.path.isfile(os.path.join(m.drives["G"], "TolvoUsb")))
    w = run.to_page1("e")
    w = run.to_page2(w)
    w = run.to_page3(w)
    clicked = run.install(w)
    answer_keep(run)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "drive-7-success")
    run.finish(msg)
    walk.check_word_base(ctx, "drive 7, then E", m.drives["E"], trained)
    verify.check_installed(ctx, "drive 7, then E", m, "E", resources, language=0,
                           kept_word_base=trained, doc_folder=False)
import cases_write_refused  # noqa: E402,F401  (registers its cases)
import cases_silent  # noqa: E402,F401  (the command line)
import cases_planted  # noqa: E402,F401  (registers its cases)
import cases_folders  # noqa: E402,F401  (folders beyond ASCII)
import cases_input  # noqa: E402,F401  (keyboard, mouse and queued input)
import cases_many  # noqa: E402,F401  (many drives at once, the install log)
import cases_damaged  # noqa: E402,F401  (a damaged installer at start-up)
import cases_transaction  # noqa: E402,F401  (reinstalls that cannot finish)
import cases_journal  # noqa: E402,F401  (what a stick's journal may make the installer do)
import cases_compat  # noqa: E402,F401  (long paths in messages, the system drive)
import cases_verify  # noqa: E402,F401  (the read-back, /VERIFY and the repair)
import cases_drive_box  # noqa: E402,F401  (the drive box, quick clicks, the chooser over Next, DPI)
import cases_setaside  # noqa: E402,F401  (a set-aside killed or pulled at each step)
import cases_links  # noqa: E402,F401  (links on the stick, /LOG by what it reaches)
