"""Messages that hold a long path whole, and the drive that holds Windows,
which the wizard asks about before it installs there."""

import os

import catalogue
import legibility
import verify
from cases import case, new_run
from cases_silent import start
from machine import MESSAGE_TITLE, control, visible_ids, wait_until
from walk import SUCCESS_MESSAGE, Walk

LOG_REFUSED_CHINESE = "无法打开日志文件。请检查 /LOG= 所给的路径。"


def long_path(length):
    """A path of exactly `length` characters in folders that do not exist."""
    path = "C:\\no such folder"
    number = 1
    while len(path) < length - len("\\install.log"):
        path += "\\subfolder%d" % number
        number += 1
    path = path[:length - len("\\install.log")].rstrip("\\")
    path += "\\install.log"
    return path + "x" * (length - len(path))


def wait_message(inst, buttons, timeout=30):
    return inst.wait_window(MESSAGE_TITLE, lambda w: buttons <= visible_ids(w), timeout,
                            "the message with buttons %s" % sorted(buttons))


def text_bands(picture, box):
    """The runs of rows in `box` (picture coordinates) that hold dark ink:
    one a line of text."""
    left, top, right, bottom = box
    bands = []
    inside = False
    for y in range(max(0, top), min(picture.height, bottom)):
        ink = any(sum(picture.pixel(x, y)) < 200 for x in range(max(0, left), min(picture.width, right)))
        if ink and not inside:
            bands.append([y, y])
        if ink:
            bands[-1][1] = y
        inside = ink
    return bands


def relative_box(window, c):
    wl, wt = window["rect"][0], window["rect"][1]
    left, top, right, bottom = c["rect"]
    return (left - wl, top - wt, right - wl, bottom - wt)


@case("long_log_path_en")
def long_log_path_en(ctx):
    """/LOG naming a file by a path of 250 characters in a folder that does
    not exist: the message shows the whole path, over several lines, on the
    screen; OK ends the run with exit code 2."""
    m = ctx.machine("en", "long-log-path")
    path = long_path(250)
    ctx.check("long log path: the path has 250 characters", len(path) == 250, "%d" % len(path))
    inst = start(ctx, m, ["/LOG=" + path])
    run = Walk(ctx, m, inst, "long-log-path")
    message = wait_message(inst, {1})
    chinese = run.text(message, 1013)
    shown = control(message, 1028)["text"]
    english = "The log file cannot be opened: " + path
    ctx.check("long log path: the Chinese line asks to check the path", chinese == LOG_REFUSED_CHINESE,
              "shows %r" % chinese)
    ctx.check("long log path: the English line holds the whole path",
              shown.replace("\r\n", "") == english, "shows %r" % shown)
    lines = shown.split("\r\n")
    ctx.check("long log path: the line is broken over several lines", len(lines) >= 3,
              "%d lines: %r" % (len(lines), lines))
    left, top, right, bottom = message["rect"]
    ctx.check("long log path: the message lies on the screen",
              left >= 0 and top >= 0 and right <= 1024 and bottom <= 768, "rect %r" % message["rect"])
    label = control(message, 1028)
    l_left, l_top, l_right, l_bottom = label["rect"]
    c_left, c_top, c_right, c_bottom = message["client"]
    ctx.check("long log path: the English line lies inside the message",
              label["visible"] and l_left >= c_left and l_right <= c_right and l_top >= c_top and
              l_bottom <= c_bottom, "line %r, client %r" % (label["rect"], message["client"]))
    ok = control(message, 1)
    ctx.check("long log path: OK sits below the English line", ok["rect"][1] >= l_bottom,
              "OK %r, line %r" % (ok["rect"], label["rect"]))
    picture = run.shot("message-long-log-path", message, "message", {"chinese": LOG_REFUSED_CHINESE})
    bands = text_bands(picture, relative_box(message, label))
    ctx.check("long log path: every line of the path is drawn", len(bands) == len(lines),
              "%d lines of ink for %d lines of text" % (len(bands), len(lines)))
    inst.key("Return")
    code = inst.wait_exit(30)
    ctx.check("long log path: exit code 2 after OK", code == 2, "exit code %d" % code)
    ctx.check("long log path: no folder made for the log", not os.path.exists(m.host_path("C:\\no such folder")))


def system_drive_question(letter):
    return ("%s盘是Windows所在的系统盘，不是USB盘。仍然安装到这里吗？" % letter,
            "Drive %s: holds Windows, not a USB drive. Install there anyway?" % letter)


def check_installed_on_c(ctx, label, m, resources):
    """Every catalogue file in C:\\TolvoUsb or the root of C: with its payload's
    bytes (the settings file aside), and the two shortcuts in the root."""
    missing, differs = [], []
    for row in catalogue.CATALOGUE:
        path = m.host_path("C:\\" + row.relative())
        data = verify.read(path)
        if data is None:
            missing.append(row.relative())
        elif row.number != 7 and data != verify.inflate(resources[row.resource]):
            differs.append(row.relative())
    ctx.check("%s: all %d catalogue files are on C:" % (label, len(catalogue.CATALOGUE)), not missing,
              "missing: %s" % ", ".join(missing[:10]))
    ctx.check("%s: every file on C: has its payload's bytes" % label, not differs,
              "differs: %s" % ", ".join(differs[:10]))
    for name in verify.LINKS:
        ctx.check("%s: shortcut C:\\%s" % (label, name), os.path.exists(m.host_path("C:\\" + name)))


@case("system_drive_en")
def system_drive_en(ctx):
    """C:, the drive of the Windows folder, typed on page 0: Next asks first
    (No the default). Escape and No keep page 0 with the focus in the drive
    box; Yes goes on, and the suite installs into C:\\TolvoUsb."""
    m, inst, run = new_run(ctx, "en", "system-drive", drives=())
    resources = m.resources("C:\\Setup\\TolvoUsbSetup.exe")
    atlas = legibility.Atlas(resources[catalogue.ATLAS])
    question = system_drive_question("C")
    w = run.start()
    inst.type("c")
    w = inst.wizard(lambda w: control(w, 1002)["text"] == "C", 10, "the typed letter C")

    def ask(how):
        inst.key("Return")
        message = wait_message(inst, {6, 7})
        chinese = run.text(message, 1013)
        english = control(message, 1028)["text"]
        ctx.check("system drive (%s): the question reads '%s' / '%s'" % (how, question[0], question[1]),
                  (chinese, english) == question, "shows %r / %r" % (chinese, english))
        ctx.check("system drive (%s): the question opens on No" % how, message["focus_id"] == 7,
                  "focus on %d" % message["focus_id"])
        return message

    def back_on_page0(how):
        wait_until("the question to close", lambda: inst.exited() or not m.visible_x_windows(MESSAGE_TITLE),
                   20, 0.05)
        w = run.wait_page(0)
        w = inst.wizard(lambda w: w["focus_id"] == 1002, 10, "the focus in the drive box")
        ctx.check("system drive (%s): page 0 again, the focus in the drive box" % how,
                  w["focus_id"] == 1002 and control(w, 1002)["text"] == "C",
                  "focus on %d, box holds %r" % (w["focus_id"], control(w, 1002)["text"]))
        return w

    message = ask("Escape")
    picture = run.shot("question", message, "message", {"chinese": question[0]})
    where, error = legibility.check_caption(atlas, picture, relative_box(message, control(message, 1013)),
                                            question[0])
    ctx.check("system drive: the Chinese question reads from the atlas", where is not None, error or "")
    inst.key("Escape")
    back_on_page0("Escape")

    ask("Enter on No")
    inst.key("Return")
    back_on_page0("Enter on No")
    ctx.check("system drive: nothing installed on C: after No",
              not os.path.exists(m.host_path("C:\\TolvoUsb")))

    message = ask("Tab to Yes")
    inst.key("Tab")
    message = inst.wait_window(MESSAGE_TITLE, lambda w: w["focus_id"] == 6, 10, "the focus on Yes")
    inst.key("Return")
    w = run.wait_page(1)
    run.shot("page1-after-yes", w)
    w = run.to_page2(w)
    w = run.to_page3(w)
    clicked = run.install(w)
    message = run.wait_result(clicked, SUCCESS_MESSAGE, "success")
    run.finish(message)
    check_installed_on_c(ctx, "system drive", m, resources)
