"""The wizard under a user's keyboard and mouse: an install with the keyboard
alone, a mouse walk through the licence choice, the word-base question
answered by keys, keys typed ahead during the installation, and a second
installer started while one runs."""

import time

import verify
import walk
from cases import case, new_run, quick_install
from machine import MESSAGE_TITLE, WIZARD_TITLE, control, visible_ids, wait_until
from walk import SUCCESS_MESSAGE, WORD_BASE_MESSAGE, page_of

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
