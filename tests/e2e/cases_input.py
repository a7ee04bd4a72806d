"""The wizard under a user's keyboard and mouse: an install with the keyboard
alone, a mouse walk through the licence choice, the word-base question
answered by keys, keys typed ahead during the installation, a second
installer started while one runs, double-clicks on the buttons, the keyboard
after the folder chooser and Alt+F4 on every page."""

import os
import time

import verify
import walk
from cases import case, choose_folder, dropped_list, go_to_page, new_run, quick_install
from machine import DOUBLE_CLICK_SECONDS, MESSAGE_TITLE, WIZARD_TITLE, control, visible_ids, wait_until
from walk import (ANSWER_MESSAGE, DRIVE_LETTER_MESSAGE, SUCCESS_MESSAGE, WORD_BASE_MESSAGE, Walk,
                  page_of)

# Controls of pages 0 to 2, none of which may show on page 3.
EARLIER_PAGES = set(walk.PAGE_CONTROLS[0]) | set(walk.PAGE_CONTROLS[1]) | \
    set(walk.PAGE_CONTROLS[2]) | {1014, 1019}


def wait_focus(run, page, focus_id, what, extra=None):
    """The wizard on `page` with the focus on `focus_id`; a wizard that
    stays elsewhere fails the check rather than the whole case."""
    def there(w):
        return page_of(w) == page and w["focus_id"] == focus_id and (extra is None or extra(w))
    try:
        w = run.inst.wizard(there, 10, what)
    except AssertionError:
        w = run.inst.wizard(timeout=10)
    run.ctx.check("%s: %s" % (run.name, what), there(w),
                  "page %s, focus on %d" % (page_of(w), w["focus_id"]))
    return w


def check_page3_alone(run, w, when):
    shown = EARLIER_PAGES & visible_ids(w)
    run.ctx.check("%s: no control of pages 0-2 shows on page 3 %s" % (run.name, when),
                  page_of(w) == 3 and not shown, "also shown: %s" % sorted(shown))


@case("keyboard_en")
def keyboard_en(ctx):
    """Tab, Space, Enter and the arrow keys only, Simplified Chinese chosen with Down."""
    m, inst, run = new_run(ctx, "en", "keyboard-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    w = run.start()
    ctx.check("keyboard: page 0 opens with the focus in the drive box", w["focus_id"] == 1002,
              "focus on %d" % w["focus_id"])
    inst.type("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] != "@", 10, "the typed letter")
    ctx.check("keyboard: e typed at once replaces the @", control(w, 1002)["text"] == "E",
              "box holds %r" % control(w, 1002)["text"])
    inst.key("Return")
    wait_focus(run, 1, 1007, "Enter opens page 1 on the first answer")
    inst.key("space")
    w = run.wizard(condition=lambda w: control(w, 1007).get("checked") == 1,
                   what="Space checks the first answer")
    inst.key("Return")
    w = wait_focus(run, 2, 1014, "Enter opens page 2 on the licence text, not on Back")
    run.shot("page2-keyboard", w)
    inst.key("shift+Tab")
    wait_focus(run, 2, 1010, "Shift+Tab reaches the English box")
    inst.key("space")
    wait_focus(run, 2, 1010, "Space on the English box shows the Chinese licence",
               lambda w: control(w, 1019)["visible"] and not control(w, 1014)["visible"])
    inst.key("Tab")
    wait_focus(run, 2, 1019, "Tab leaves the English box for the Chinese licence")
    inst.key("shift+Tab", "space")
    wait_focus(run, 2, 1010, "Shift+Tab and Space bring the English licence back",
               lambda w: control(w, 1014)["visible"] and not control(w, 1019)["visible"])
    inst.key("Return")
    w = wait_focus(run, 3, 1031, "Enter on the English box opens page 3 on the language list")
    check_page3_alone(run, w, "after the keyboard walk")
    inst.key("Down")
    w = run.wizard(condition=lambda w: control(w, 1031).get("selected") == 1,
                   what="Down selects the Simplified entry")
    ctx.check("keyboard: Down picks Simplified Chinese (code 1)",
              control(w, 1031).get("selected_data") == 1, "data %s" %
              control(w, 1031).get("selected_data"))
    run.shot("page3-keyboard", w)
    clicked = time.monotonic()
    inst.key("Return")
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "keyboard-success")
    ctx.check("keyboard: the result message opens with the focus on OK", msg["focus_id"] == 1,
              "focus on %d" % msg["focus_id"])
    run.finish(msg, how="Return")
    verify.check_installed(ctx, "keyboard install", m, "E", resources, display_ok=True, language=1)


@case("mouse_en")
def mouse_en(ctx):
    """The licence read in Chinese and back (two clicks on English), Enter,
    and Traditional Chinese picked with the mouse."""
    m, inst, run = new_run(ctx, "en", "mouse-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    w = run.start()
    w = run.to_page1("e")
    w = run.to_page2(w)
    inst.click(w, 1010, (0.05, 0.5))
    w = run.wait_page(2, extra=lambda w: control(w, 1019)["visible"])
    # A second click, not a double click.
    time.sleep(0.8)
    inst.click(w, 1010, (0.05, 0.5))
    w = run.wait_page(2, extra=lambda w: control(w, 1014)["visible"] and
                      control(w, 1010).get("checked") == 1)
    ctx.check("mouse: the English box keeps the focus after two clicks", w["focus_id"] == 1010,
              "focus on %d" % w["focus_id"])
    inst.key("Return")
    w = wait_focus(run, 3, 1031, "Enter after two clicks opens page 3 on the language list")
    check_page3_alone(run, w, "after Enter")
    run.shot("page3-after-english", w)
    w = run.pick_language(w, 2, shot="page3-list-mouse")
    w = run.wait_page(3)
    check_page3_alone(run, w, "after the pick")
    ctx.check("mouse: the Traditional entry is chosen (code 2)",
              control(w, 1031).get("selected_data") == 2)
    ctx.check("mouse: Agree/Install is there to click", 1001 in visible_ids(w))
    clicked = run.install(w)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "mouse-success")
    run.finish(msg)
    verify.check_installed(ctx, "mouse walk", m, "E", resources, display_ok=True, language=2)


def seed_trained(folders):
    walk.seed_word_base(folders["E"])


@case("wordbase_keys_en")
def wordbase_keys_en(ctx):
    """The word-base question opens on No; Tab and Enter answer Yes."""
    m, inst, run = new_run(ctx, "en", "wordbase-keys-en", seed=seed_trained)
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    clicked = quick_install(ctx, run)
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base-keys", style=4, timeout=60)
    ctx.check("word base: the question opens with the focus on No", question["focus_id"] == 7,
              "focus on %d" % question["focus_id"])
    inst.key("Tab")
    question = inst.wait_window(MESSAGE_TITLE, lambda w: w["focus_id"] == 6, 10,
                                "Tab to move the focus to Yes")
    inst.key("Return")
    wait_until("the question to close", lambda: inst.exited() or
               not m.visible_x_windows(MESSAGE_TITLE), 20, 0.05)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "word-base-keys-success")
    run.finish(msg)
    # Yes: the trained word base is replaced by the suite's own.
    verify.check_installed(ctx, "word base replaced by keys", m, "E", resources,
                           display_ok=True, language=0, doc_folder=False)


@case("typeahead_en")
def typeahead_en(ctx):
    """Return twice, Escape and Alt+F4 in the first second of the
    installation: the result message still waits for its OK."""
    m, inst, run = new_run(ctx, "en", "typeahead-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    clicked = quick_install(ctx, run)
    inst.key("Return", "Return", "Escape", "alt+F4")
    typed = time.monotonic() - clicked
    ctx.check("type-ahead: the keys went in within the first second (%.2f s)" % typed,
              typed < 1.0)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "typeahead-success")
    time.sleep(2.0)
    ctx.check("type-ahead: the result message is still on the screen 2 s later",
              not inst.exited() and bool(m.visible_x_windows(MESSAGE_TITLE)),
              "exited with %s" % inst.process.returncode if inst.exited() else "message gone")
    run.finish(msg)
    verify.check_installed(ctx, "type-ahead", m, "E", resources, display_ok=True, language=0)


def wizard_windows(m):
    return [w for w in m.windows() if w["class"] == "#32770" and w["text"] == WIZARD_TITLE]


@case("second_instance_en")
def second_instance_en(ctx):
    """A second installer, started while the first shows its wizard and again
    while it installs, exits 0 and leaves the first usable."""
    m, first, run = new_run(ctx, "en", "second-instance-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    w = run.start()

    second = m.start_installer()
    ctx.installers.append(second)
    seen = 0
    deadline = time.monotonic() + 30
    while not second.exited() and time.monotonic() < deadline:
        seen = max(seen, len(wizard_windows(m)))
        time.sleep(0.1)
    code = second.wait_exit(5)
    ctx.check("second instance: exits with code 0", code == 0, "exit code %d" % code)
    ctx.check("second instance: never shows a wizard of its own", seen <= 1,
              "%d wizards at once" % seen)
    w = run.wait_page(0)
    ctx.check("second instance: the first wizard is in front", w.get("foreground"),
              "foreground %s, active %s" % (w.get("foreground"), w.get("active")))

    # The first one goes on as if nothing had happened.
    w = run.to_page1("e")
    w = run.to_page2(w)
    w = run.to_page3(w)
    clicked = run.install(w)
    third = m.start_installer()
    ctx.installers.append(third)
    code = third.wait_exit(30)
    ctx.check("second instance: one started during the installation exits with code 0",
              code == 0, "exit code %d" % code)
    ctx.check("second instance: it ended before the first one's result",
              not m.visible_x_windows(MESSAGE_TITLE) or time.monotonic() - clicked < 5.0)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "second-instance-success")
    ctx.check("second instance: only one message is shown",
              len(m.visible_x_windows(MESSAGE_TITLE)) == 1,
              "%d messages" % len(m.visible_x_windows(MESSAGE_TITLE)))
    run.finish(msg)
    verify.check_installed(ctx, "second instance", m, "E", resources, display_ok=True, language=0)


# ---- double-clicks ------------------------------------------------------------------

def still_on(run, page, what):
    """The wizard is on `page` after the double-click, and a second later too:
    a late second step would show by then."""
    w = run.wait_page(page)
    time.sleep(1.0)
    w = run.inst.wizard(timeout=10)
    run.ctx.check("%s: %s leads to page %d and stays there" % (run.name, what, page),
                  page_of(w) == page, "now on page %s" % page_of(w))
    return w


@case("double_click_en")
def double_click_en(ctx):
    """Double-clicks on Next on every page and on Back: one step each; the
    licence page always shows before Agree/Install, which installs once."""
    m, inst, run = new_run(ctx, "en", "double-click-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    before = walk.snapshot(m.drives["E"])
    w = run.start()
    inst.type("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "E", 10, "the typed letter")
    inst.double_click(w, 1001)
    w = still_on(run, 1, "a double-click on Next on page 0")
    w = run.answer_ok(w)
    inst.double_click(w, 1001)
    w = still_on(run, 2, "a double-click on Next on page 1, the answer checked")
    run.shot("page2-after-double-click", w)
    inst.double_click(w, 1001)
    w = still_on(run, 3, "a double-click on Next on page 2")
    ctx.check("double-click: nothing installed before Agree/Install",
              walk.snapshot(m.drives["E"]) == before,
              walk.describe_difference(before, walk.snapshot(m.drives["E"])))
    inst.double_click(w, 3)
    w = still_on(run, 2, "a double-click on Back on page 3")
    inst.double_click(w, 3)
    w = still_on(run, 1, "a double-click on Back on page 2")
    inst.double_click(w, 3)
    w = still_on(run, 0, "a double-click on Back on page 1")
    # Back again to page 3, and Agree/Install by a double-click.
    inst.double_click(w, 1001)
    w = still_on(run, 1, "a double-click on Next on page 0 again")
    w = run.answer_ok(w)
    inst.double_click(w, 1001)
    w = still_on(run, 2, "a double-click on Next on page 1 again")
    inst.double_click(w, 1001)
    w = still_on(run, 3, "a double-click on Next on page 2 again")
    clicked = inst.double_click(w, 1001)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "double-click-success")
    ctx.check("double-click: one result message",
              len(m.visible_x_windows(MESSAGE_TITLE)) == 1,
              "%d messages" % len(m.visible_x_windows(MESSAGE_TITLE)))
    run.finish(msg)
    verify.check_installed(ctx, "double-click install", m, "E", resources, display_ok=True,
                           language=0)


# ---- the keyboard after the folder chooser ---------------------------------------------

def check_back_from_chooser(run, text, what):
    """The wizard is active again with the focus in the drive box, its text selected."""
    def ready(w):
        return (w["focus_id"] == 1002 and w.get("active") and
                control(w, 1002)["text"] == text)
    try:
        w = run.inst.wizard(ready, 10, what)
    except AssertionError:
        w = run.inst.wizard(timeout=10)
    box = control(w, 1002)
    run.ctx.check("%s: %s" % (run.name, what),
                  ready(w) and w.get("foreground") and box.get("selection") == [0, len(text)],
                  "focus on %d, active %s, foreground %s, text %r, selection %s"
                  % (w["focus_id"], w.get("active"), w.get("foreground"), box["text"],
                     box.get("selection")))
    return w


@case("browse_keys_en")
def browse_keys_en(ctx):
    """Browse, Cancel and OK in the chooser, then keys only to the end of an install."""
    m, inst, run = new_run(ctx, "en", "browse-keys-en")
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    w = run.start()
    inst.click(w, 1003)
    chooser = inst.chooser()
    inst.click(chooser, 2)
    check_back_from_chooser(run, "@", "after Cancel in the chooser the drive box has the focus")
    inst.type("q")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "Q", 10, "the typed letter")
    ctx.check("browse keys: a key typed after Cancel reaches the drive box",
              control(w, 1002)["text"] == "Q", repr(control(w, 1002)["text"]))
    inst.click(w, 1003)
    chooser = inst.chooser()
    chooser = choose_folder(inst, chooser, "e", [])
    inst.click(chooser, 1)
    check_back_from_chooser(run, "E", "after OK in the chooser the drive box has the focus")
    # The wizard under the chooser is a page just shown by that click: Enter
    # within its double-click time would be the rest of it.
    time.sleep(DOUBLE_CLICK_SECONDS)
    inst.key("Return")
    wait_focus(run, 1, 1007, "Enter after the chooser opens page 1")
    inst.key("space")
    run.wizard(condition=lambda w: control(w, 1007).get("checked") == 1,
               what="Space checks the first answer")
    inst.key("Return")
    wait_focus(run, 2, 1014, "Enter opens page 2")
    inst.key("Return")
    wait_focus(run, 3, 1031, "Enter opens page 3")
    clicked = time.monotonic()
    inst.key("Return")
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "browse-keys-success")
    run.finish(msg, how="Return")
    verify.check_installed(ctx, "chooser and keys", m, "E", resources, display_ok=True,
                           language=0)


# ---- Alt+F4 ------------------------------------------------------------------------------

def tab_to(run, control_id, what):
    """Tab until `control_id` has the focus, as a user would."""
    for _ in range(12):
        w = run.inst.wizard(timeout=10)
        if w["focus_id"] == control_id:
            return w
        run.inst.key("Tab")
        time.sleep(0.1)
    raise AssertionError("Tab never reached %d (%s)" % (control_id, what))


def focus_licence_list(run):
    w = run.inst.wizard(timeout=10)
    run.inst.click(w, 1010, (0.05, 0.5))
    run.wait_page(2, extra=lambda w: control(w, 1019)["visible"])
    return tab_to(run, 1019, "the Chinese licence")


def drop_language_list(run):
    w = run.inst.wizard(timeout=10)
    run.inst.click(w, 1031)
    dropped_list(run.inst)
    return run.inst.wizard(lambda w: control(w, 1031).get("dropped") == 1, 10, "the list open")


# page, what has the focus, how it gets there (None: where the page puts it)
ALT_F4_ROWS = [
    (0, "the drive box (edit)", 1002, None),
    (0, "Browse (push button)", 1003, None),
    (0, "Next (push button)", 1001, None),
    (1, "the first answer (check box)", 1007, None),
    (1, "Back (push button)", 3, None),
    (2, "the English licence (edit)", 1014, None),
    (2, "the English box (check box)", 1010, None),
    (2, "the Chinese licence (list box)", 1019, focus_licence_list),
    (3, "the language list (combo box)", 1031, None),
    (3, "the language list dropped down", 1031, drop_language_list),
    (3, "Cancel (push button)", 2, None),
]


@case("alt_f4_en")
def alt_f4_en(ctx):
    """Alt+F4 closes the wizard on every page whichever control has the
    focus, and nothing is written."""
    m = ctx.machine("en", "alt-f4")
    drive = m.map_drive("E", os.path.join(m.work, "drive-e"))
    windows_before = set(os.listdir(m.windows_folder))
    for page, what, control_id, move in ALT_F4_ROWS:
        inst = ctx.start(m)
        run = Walk(ctx, m, inst, "alt-f4-%d-%d" % (page, control_id))
        go_to_page(run, page)
        if move is not None:
            w = move(run)
        else:
            w = tab_to(run, control_id, what)
        label = "Alt+F4 on page %d, focus on %s" % (page, what)
        ctx.check("%s: the focus is there" % label, w["focus_id"] == control_id,
                  "focus on %d" % w["focus_id"])
        inst.key("alt+F4")
        try:
            code = inst.wait_exit(15)
        except AssertionError:
            code = None
            inst.kill()
        ctx.check("%s: the wizard closes with exit code 0" % label, code == 0,
                  "still open" if code is None else "exit code %d" % code)
    ctx.check("Alt+F4: nothing written on E:", not os.listdir(drive), str(os.listdir(drive)))
    added = set(os.listdir(m.windows_folder)) - windows_before
    ctx.check("Alt+F4: nothing written to the Windows folder", not added, sorted(added))


# ---- triple clicks and held keys: each acts on the page the user sees -----------------

class MessageWatch:
    """The X windows of the message seen while it watches: each message the
    installer opens is a window of its own."""

    def __init__(self, machine):
        self.machine = machine
        self.seen = set()

    def __call__(self):
        self.seen.update(self.machine.visible_x_windows(MESSAGE_TITLE))

    def watch(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self()
            time.sleep(0.03)
        return self


def settle(run, page, what, messages=0, extra=None):
    """A second after `what` the wizard is still on `page`, and exactly
    `messages` messages opened meanwhile; a late step would show by then."""
    watch = MessageWatch(run.machine)
    wait_until("page %d" % page, lambda: watch() or
               page_of(run.inst.wizard(timeout=10)) == page, 15, 0.05)
    watch.watch(1.0)
    w = run.inst.wizard(timeout=10)
    run.ctx.check("%s: %s leads to page %d and stays there" % (run.name, what, page),
                  page_of(w) == page and (extra is None or extra(w)),
                  "now on page %s" % page_of(w))
    run.ctx.check("%s: %s opens %d message(s)" % (run.name, what, messages),
                  len(watch.seen) == messages, "%d seen" % len(watch.seen))
    return w, watch


def close_message(run, message, how, what, page, extra=None):
    """`how` answers the message: it closes, no other one opens, and the
    wizard stays on `page`."""
    how(message)
    wait_until("the message to close", lambda: run.inst.exited() or
               not run.machine.visible_x_windows(MESSAGE_TITLE), 20, 0.05)
    watch = MessageWatch(run.machine).watch(1.0)
    w = run.inst.wizard(timeout=10)
    run.ctx.check("%s: %s closes the message and opens no other" % (run.name, what),
                  not watch.seen, "%d opened after it" % len(watch.seen))
    run.ctx.check("%s: after %s the wizard stays on page %d as it was" % (run.name, what, page),
                  page_of(w) == page and (extra is None or extra(w)),
                  "page %s" % page_of(w))
    return w


def no_answer(w):
    return control(w, 1007).get("checked") == 0 and control(w, 1008).get("checked") == 0


@case("triple_click_en")
def triple_click_en(ctx):
    """Triple clicks on Next on pages 0, 1 and 2 take one step each: the
    licence page always shows and nothing is installed before page 3 is
    seen. A triple click on Next that brings a message opens it once and
    leaves it open, also when the message's OK comes up under the pointer
    (the wizard dragged there); one on the message's OK closes it and does
    nothing to the page under it, also with Next there."""
    m, inst, run = new_run(ctx, "en", "triple-click-en")
    drive = m.drives["E"]
    w = run.start()

    # The drive box still holds "@": one message, which the rest of the
    # triple click leaves open.
    inst.triple_click(w, 1001)
    msg = run.expect_message(DRIVE_LETTER_MESSAGE, "triple-click-drive-letter")
    settle(run, 0, "a triple click on Next with no drive letter", messages=1)
    msg = inst.message()
    ctx.check("triple click: the drive-letter message is still open",
              bool(m.visible_x_windows(MESSAGE_TITLE)))
    w = close_message(run, msg, lambda msg: inst.triple_click(msg, 1),
                      "a triple click on the drive-letter message's OK", 0,
                      lambda w: control(w, 1002)["text"] == "@")

    # The user drags the wizard until Next lies where the message's OK comes.
    ok = control(msg, 1)["rect"]
    nxt = control(w, 1001)["rect"]
    inst.drag_window(w, (ok[0] + ok[2] - nxt[0] - nxt[2]) // 2,
                     (ok[1] + ok[3] - nxt[1] - nxt[3]) // 2)
    w = inst.wizard(timeout=10)
    nxt = control(w, 1001)["rect"]
    centre = ((ok[0] + ok[2]) // 2, (ok[1] + ok[3]) // 2)
    ctx.check("triple click: the wizard dragged so that Next lies under the message's OK",
              nxt[0] < centre[0] < nxt[2] and nxt[1] < centre[1] < nxt[3],
              "Next at %s, OK at %s" % (nxt, ok))
    inst.triple_click(w, 1001)
    msg = run.expect_message(DRIVE_LETTER_MESSAGE, "triple-click-over-next")
    settle(run, 0, "a triple click on Next with the message's OK coming under it", messages=1)
    ctx.check("triple click: the clicks after the first leave the message under them open",
              bool(m.visible_x_windows(MESSAGE_TITLE)))
    msg = inst.message()
    w = close_message(run, msg, lambda msg: inst.triple_click(msg, 1),
                      "a triple click on the message's OK over Next", 0,
                      lambda w: control(w, 1002)["text"] == "@")

    inst.click(w, 1002)
    run.set_drive_text("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "E", 10, "the typed letter")
    inst.triple_click(w, 1001)
    w, _ = settle(run, 1, "a triple click on Next on page 0", extra=no_answer)

    # No answer yet: one message, over Next, which stays; the page's
    # answers keep their state under the triple click on its OK.
    inst.triple_click(w, 1001)
    msg = run.expect_message(ANSWER_MESSAGE, "triple-click-answer")
    settle(run, 1, "a triple click on Next on page 1 with no answer", messages=1, extra=no_answer)
    msg = inst.message()
    w = close_message(run, msg, lambda msg: inst.triple_click(msg, 1),
                      "a triple click on the answer message's OK", 1, no_answer)

    w = run.answer_ok(w)
    inst.triple_click(w, 1001)
    w, _ = settle(run, 2, "a triple click on Next on page 1")
    run.shot("page2-after-triple-click", w)

    before = walk.snapshot(drive)
    inst.triple_click(w, 1001)
    w, _ = settle(run, 3, "a triple click on Next on page 2")
    check_page3_alone(run, w, "after a triple click")
    run.shot("page3-after-triple-click", w)
    time.sleep(1.0)
    ctx.check("triple click: nothing installed without Agree/Install on page 3",
              walk.snapshot(drive) == before and not os.listdir(drive),
              walk.describe_difference(before, walk.snapshot(drive)))
    inst.click(w, 2)
    code = inst.wait_exit(15)
    ctx.check("triple click: Cancel ends the wizard with exit code 0", code == 0,
              "exit code %d" % code)
    ctx.check("triple click: the drive stays empty", not os.listdir(drive), str(os.listdir(drive)))


@case("held_enter_en")
def held_enter_en(ctx):
    """Enter held down (the keyboard repeating it) takes one step on pages
    0, 1 and 2 and never installs; with no drive letter it opens one message,
    which stays until Enter is pressed again."""
    m, inst, run = new_run(ctx, "en", "held-enter-en")
    drive = m.drives["E"]
    w = run.start()

    watch = MessageWatch(m)
    inst.hold_key("Return", 1.5, watch)
    msg = run.expect_message(DRIVE_LETTER_MESSAGE, "held-enter-drive-letter")
    watch.watch(0.5)
    ctx.check("held Enter: with no drive letter one message opens", len(watch.seen) == 1,
              "%d messages seen" % len(watch.seen))
    ctx.check("held Enter: the message is still open after the key is let go",
              bool(m.visible_x_windows(MESSAGE_TITLE)))
    w = close_message(run, msg, lambda msg: inst.key("Return"),
                      "Enter pressed again", 0, lambda w: control(w, 1002)["text"] == "@")

    inst.type("e")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "E", 10, "the typed letter")
    watch = MessageWatch(m)
    inst.hold_key("Return", 1.5, watch)
    w, _ = settle(run, 1, "Enter held on page 0", extra=no_answer)
    ctx.check("held Enter on page 0: no message while it is held", not watch.seen,
              "%d messages seen" % len(watch.seen))

    w = wait_focus(run, 1, 1007, "page 1 opens on the first answer")
    inst.key("space")
    w = run.wizard(condition=lambda w: control(w, 1007).get("checked") == 1,
                   what="Space checks the first answer")
    inst.hold_key("Return", 1.5)
    w, _ = settle(run, 2, "Enter held on page 1")
    run.shot("page2-after-held-enter", w)

    before = walk.snapshot(drive)
    inst.hold_key("Return", 1.5)
    w, _ = settle(run, 3, "Enter held on page 2")
    check_page3_alone(run, w, "after Enter held")
    time.sleep(1.0)
    ctx.check("held Enter: nothing installed without Enter on page 3",
              walk.snapshot(drive) == before and not os.listdir(drive),
              walk.describe_difference(before, walk.snapshot(drive)))

    # The keyboard does repeat a held key: Down held in the language list
    # passes Simplified and stops at Traditional.
    w = wait_focus(run, 3, 1031, "page 3 opens on the language list")
    inst.hold_key("Down", 1.5)
    w = run.wizard(condition=lambda w: control(w, 1031).get("selected") is not None,
                   what="the language list")
    ctx.check("held Enter: a held Down repeats (the list moves past one entry)",
              control(w, 1031).get("selected") == 2,
              "selected %s" % control(w, 1031).get("selected"))
    inst.key("Escape")
    code = inst.wait_exit(15)
    ctx.check("held Enter: Escape ends the wizard with exit code 0", code == 0,
              "exit code %d" % code)
    ctx.check("held Enter: the drive stays empty", not os.listdir(drive), str(os.listdir(drive)))
