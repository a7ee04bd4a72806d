"""The drive box as people type a drive, two quick clicks on an answer, the
chooser's OK double-clicked over Next, and the wizard inside the screen's
work area at 96, 144 and 192 DPI."""

import os
import time

import catalogue
import legibility
from cases import case, choose_folder, new_run
from cases_compat import relative_box, system_drive_question, wait_message
from cases_input import still_on
from machine import DOUBLE_CLICK_SECONDS, MESSAGE_TITLE, control, log, wait_until
from walk import DRIVE_LETTER_MESSAGE, Walk, page_of


def missing_drive_message(letter):
    return ("%s盘不存在。请填好USB盘号。" % letter,
            "Drive %s: does not exist. Please put in USB drive letter." % letter)


# What is typed (or pasted) into the emptied box, what the box then holds,
# and what Next does: opens page 1, or shows a message (and stays on page 0).
DRIVE_ROWS = [
    ("E", "E", "page 1"),
    ("E:", "E", "page 1"),
    ("e:\\", "E", "page 1"),
    ("C:\\", "C", system_drive_question("C")),
    ("1", "", DRIVE_LETTER_MESSAGE),
    (":", "", DRIVE_LETTER_MESSAGE),
    ("E1", "E", "page 1"),
    ("Q", "Q", missing_drive_message("Q")),
    ("q:\\", "Q", missing_drive_message("Q")),
    ("paste E:\\", "E", "page 1"),
    ("paste TolvoUsb", "", DRIVE_LETTER_MESSAGE),
]


def fill_drive_box(run, typed):
    """Empties the box and types `typed`, or pastes what follows "paste "
    with Ctrl+V, as copied from another program."""
    inst = run.inst
    w = run.wait_page(0)
    inst.click(w, 1002)
    inst.key("End", "shift+Home", "BackSpace")
    run.inst.wizard(lambda w: control(w, 1002)["text"] == "", 10, "the drive box emptied")
    if typed.startswith("paste "):
        run.machine.probe("set-clipboard", typed[len("paste "):])
        inst.key("ctrl+v")
    else:
        inst.type(typed)
    # The last key is handled once the probe reads the box settled.
    time.sleep(0.3)
    return run.inst.wizard(timeout=10)


def check_missing_drive_legible(run, message, expected, atlas):
    picture = run.shot("message-missing-drive", message, "message", {"chinese": expected[0]})
    where, error = legibility.check_caption(atlas, picture, relative_box(message, control(message, 1013)),
                                            expected[0])
    run.ctx.check("%s: the missing drive's Chinese line reads from the atlas" % run.name,
                  where is not None, error or "")


def next_does(run, typed, expected, atlas):
    """Next on page 0, and what it must do; back on page 0 afterwards."""
    ctx, inst = run.ctx, run.inst
    w = run.wait_page(0)
    inst.click(w, 1001)
    if expected == "page 1":
        w = run.wait_page(1)
        ctx.check("drive box %r: Next opens page 1" % typed, page_of(w) == 1)
        inst.click(w, 3)
        run.wait_page(0)
        return
    buttons = {6, 7} if expected[1].endswith("anyway?") else {1}
    message = wait_message(inst, buttons)
    chinese = run.text(message, 1013)
    english = control(message, 1028)["text"].replace("\r\n", "")
    ctx.check("drive box %r: Next shows '%s' / '%s'" % (typed, expected[0], expected[1]),
              (chinese, english) == expected, "shows %r / %r" % (chinese, english))
    if expected[0].startswith("Q盘") and typed == "Q":
        check_missing_drive_legible(run, message, expected, atlas)
    # (A click waits out the double-click time of the click on Next, in which
    # the message takes no button press.)
    if buttons == {6, 7}:
        inst.key("Escape")
    else:
        inst.click(message, 1)
    wait_until("the message to close", lambda: inst.exited() or not run.machine.visible_x_windows(MESSAGE_TITLE),
               20, 0.05)
    w = inst.wizard(lambda w: page_of(w) == 0 and w["focus_id"] == 1002, 10, "page 0, the focus in the box")
    ctx.check("drive box %r: page 0 again with the focus in the box" % typed,
              page_of(w) == 0 and w["focus_id"] == 1002, "page %s, focus on %d" % (page_of(w), w["focus_id"]))


@case("drive_box_en")
def drive_box_en(ctx):
    """Drives typed as people type them: "E:" and "E:\\" keep the letter,
    other characters are refused, a paste of "E:\\" gives E, and Next on page
    0 tells a letter of no drive and asks about C: however it was typed."""
    m, inst, run = new_run(ctx, "en", "drive-box-en")
    atlas = legibility.Atlas(m.resources("C:\\Setup\\TolvoUsbSetup.exe")[catalogue.ATLAS])
    run.start()
    for typed, holds, expected in DRIVE_ROWS:
        w = fill_drive_box(run, typed)
        box = control(w, 1002)
        ctx.check("drive box %r: holds %r" % (typed, holds), box["text"] == holds, "holds %r" % box["text"])
        next_does(run, typed, expected, atlas)
    w = run.wait_page(0)
    left, top, right, bottom = control(w, 1002)["rect"]
    ctx.check("drive box: still one character wide", right - left < 2 * (bottom - top),
              "%d x %d" % (right - left, bottom - top))
    ctx.check("drive box: nothing was written on E:", not os.listdir(m.drives["E"]),
              str(os.listdir(m.drives["E"])))
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("drive box: exit code 0 after Cancel", code == 0, "exit code %d" % code)


# ---- two quick clicks on an answer --------------------------------------------------

@case("quick_answer_clicks_en")
def quick_answer_clicks_en(ctx):
    """Page 1 opened by a click on Next; a click on the first answer 0.3 s
    later is dropped, and a second one 0.3 s after that (which the system
    reports as a double-click) checks the box."""
    m, inst, run = new_run(ctx, "en", "quick-answer-en")
    run.start()
    inst.type("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "E", 10, "the typed letter")
    # The spot of the answer box on page 1 is known on page 0: the pages share one window.
    nx, ny = rect_middle(control(w, 1001)["rect"])
    left, top, right, bottom = control(w, 1007)["rect"]
    ax, ay = left + (right - left) // 10, (top + bottom) // 2
    time.sleep(DOUBLE_CLICK_SECONDS)
    # One xdotool run keeps the spacing of the three clicks.
    m.xdotool("mousemove", *m.to_root(nx, ny), "click", "1", "sleep", "0.3",
              "mousemove", *m.to_root(ax, ay), "click", "1", "sleep", "0.3", "click", "1")
    w = run.wait_page(1)
    time.sleep(1.0)
    w = inst.wizard(timeout=10)
    ctx.check("quick clicks: the second click on the answer checks it",
              page_of(w) == 1 and control(w, 1007).get("checked") == 1 and control(w, 1008).get("checked") == 0,
              "page %s, answers %s / %s" % (page_of(w), control(w, 1007).get("checked"),
                                            control(w, 1008).get("checked")))
    run.shot("page1-quick-clicks", w)
    # And a plain double-click well after the page is seen acts once: checked, not cleared again.
    time.sleep(DOUBLE_CLICK_SECONDS)
    inst.double_click(w, 1008)
    time.sleep(1.0)
    w = inst.wizard(timeout=10)
    ctx.check("quick clicks: a double-click on the second answer checks it once",
              control(w, 1008).get("checked") == 1 and control(w, 1007).get("checked") == 0,
              "answers %s / %s" % (control(w, 1007).get("checked"), control(w, 1008).get("checked")))
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("quick clicks: exit code 0 after Cancel", code == 0, "exit code %d" % code)


def rect_middle(rect):
    left, top, right, bottom = rect
    return (left + right) // 2, (top + bottom) // 2


# ---- the chooser's OK over Next -----------------------------------------------------

def chooser_closed(inst):
    return not any({1121, 1137} <= {c["id"] for c in t.get("children", [])} for t in inst.top_windows())


@case("chooser_over_next_en")
def chooser_over_next_en(ctx):
    """The chooser dragged so that its OK lies over the wizard's Next: a
    double- and a triple-click on OK close it and take the drive, and Next
    under it does nothing."""
    m, inst, run = new_run(ctx, "en", "chooser-over-next-en", drives=("E", "F"))
    w = run.start()
    for clicks, letter in ((2, "e"), (3, "f")):
        what = "a %s-click on the chooser's OK over Next" % ("double" if clicks == 2 else "triple")
        w = run.wait_page(0)
        inst.click(w, 1003)
        chooser = inst.chooser()
        chooser = choose_folder(inst, chooser, letter, [])
        ox, oy = rect_middle(control(chooser, 1)["rect"])
        nx, ny = rect_middle(control(w, 1001)["rect"])
        inst.drag_window(chooser, nx - ox, ny - oy)
        chooser = inst.chooser(lambda c: rect_middle(control(c, 1)["rect"]) == (nx, ny), 10)
        run.shot("chooser-over-next-%d" % clicks, chooser, "chooser")
        time.sleep(DOUBLE_CLICK_SECONDS)
        if clicks == 2:
            inst.double_click(chooser, 1)
        else:
            inst.triple_click(chooser, 1)
        wait_until("the chooser to close", lambda: chooser_closed(inst), 10)
        w = still_on(run, 0, what)
        ctx.check("%s: the drive box holds %s" % (what, letter.upper()),
                  control(w, 1002)["text"] == letter.upper(), repr(control(w, 1002)["text"]))
        ctx.check("%s: no message opened" % what, not m.visible_x_windows(MESSAGE_TITLE))
    # Next itself still works once the double-click time has passed.
    inst.click(w, 1001)
    run.wait_page(1)
    inst.click(run.wait_page(1), 2)
    code = inst.wait_exit(20)
    ctx.check("chooser over Next: exit code 0 after Cancel", code == 0, "exit code %d" % code)


# ---- the wizard in the work area at three DPIs ---------------------------------------

def set_dpi(m, dpi):
    """The prefix's screen DPI as the display settings set it; read by each new process."""
    for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
        m.wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    m.shutdown()


@case("work_area_dpi_en")
def work_area_dpi_en(ctx):
    """At 96, 144 and 192 DPI the wizard opens centred in the work area and
    inside it, and the missing drive's message lies on the screen, read whole."""
    for dpi in (96, 144, 192):
        name = "work-area-%d" % dpi
        m = ctx.machine("en", name)
        m.map_drive("E", os.path.join(m.work, "drive-e"))
        set_dpi(m, dpi)
        facts = m.system_facts()
        ctx.check("%d DPI: the system reports %d DPI" % (dpi, dpi), facts["dpi"] == dpi, "dpi %s" % facts["dpi"])
        area = facts["work_area"]
        inst = ctx.start(m)
        run = Walk(ctx, m, inst, name)
        w = run.start()
        left, top, right, bottom = w["rect"]
        log("%d DPI: wizard %s (%d x %d), work area %s" % (dpi, w["rect"], right - left, bottom - top, area))
        fits = right - left <= area[2] - area[0] and bottom - top <= area[3] - area[1]
        if fits:
            ctx.check("%d DPI: the wizard lies inside the work area" % dpi,
                      left >= area[0] and top >= area[1] and right <= area[2] and bottom <= area[3],
                      "wizard %s, work area %s" % (w["rect"], area))
            ctx.check("%d DPI: the wizard is centred in the work area" % dpi,
                      abs((left - area[0]) - (area[2] - right)) <= 1 and abs((top - area[1]) - (area[3] - bottom)) <= 1,
                      "wizard %s, work area %s" % (w["rect"], area))
        else:
            ctx.check("%d DPI: a wizard larger than the work area keeps its left and top edges in it" % dpi,
                      left == area[0] if right - left > area[2] - area[0] else left >= area[0],
                      "wizard %s, work area %s" % (w["rect"], area))
        outside = [c["id"] for c in w["children"] if c["visible"] and not (
            c["rect"][0] >= area[0] and c["rect"][1] >= area[1] and c["rect"][2] <= area[2] and
            c["rect"][3] <= area[3])]
        ctx.check("%d DPI: every control of page 0 lies inside the work area" % dpi, not outside,
                  "outside: %s" % outside)
        run.shot("page0-%d-dpi" % dpi, w)
        inst.type("q")
        inst.wizard(lambda w: control(w, 1002)["text"] == "Q", 10, "the typed letter")
        inst.key("Return")
        expected = missing_drive_message("Q")
        message = run.expect_message(expected, "missing-drive-%d-dpi" % dpi)
        ml, mt, mr, mb = message["rect"]
        ctx.check("%d DPI: the message lies on the screen" % dpi,
                  ml >= 0 and mt >= 0 and mr <= facts["screen"][0] and mb <= facts["screen"][1],
                  "message %s" % message["rect"])
        c = control(message, 1028)
        ctx.check("%d DPI: the English line fits the message" % dpi, c["rect"][0] >= ml and c["rect"][2] <= mr,
                  "line %s, message %s" % (c["rect"], message["rect"]))
        inst.key("Return")
        wait_until("the message to close", lambda: not m.visible_x_windows(MESSAGE_TITLE), 20, 0.05)
        w = run.wait_page(0)
        inst.click(w, 2)
        code = inst.wait_exit(20)
        ctx.check("%d DPI: exit code 0 after Cancel" % dpi, code == 0, "exit code %d" % code)
        m.shutdown()
