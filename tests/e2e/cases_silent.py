"""The command line: unattended installs (/S) that must never show a window,
their exit codes, the usage message (/?) and the wizard's drive preset."""

import os
import re
import subprocess
import time

import catalogue
import verify
import walk
from cases import SCTRL, case, check_system
from machine import MESSAGE_TITLE, E2EError, Installer, control, wait_until
from walk import Walk

INSTANCE_MUTEX = "TolvoUsbSetup.Instance"
USAGE_MESSAGE = ("用法：/S /D=盘号 /L=0|1|2 /WORDBASE=KEEP|REPLACE /DISPLAY=OK|NO /LOG=文件",
                 "Usage: /S /D=X /L=0|1|2 /WORDBASE=KEEP|REPLACE /DISPLAY=OK|NO /LOG=file; exit 0 done, "
                 "1 failed, 2 bad arguments, 3 busy")


class CommandLineInstaller(Installer):
    """The installer started with arguments, as from a shortcut or a script."""

    def __init__(self, machine, exe_path, args):
        self.machine = machine
        folder = os.path.dirname(machine.host_path(exe_path))
        self.process = subprocess.Popen(["wine", exe_path] + list(args), env=machine.env,
                                        cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started = time.monotonic()


def start(ctx, m, args, beside=()):
    path = m.install_exe(ctx.exe, beside)
    inst = CommandLineInstaller(m, path, args)
    m.installers.append(inst)
    ctx.installers.append(inst)
    return inst


def window_keys(m):
    return {(w["class"], w["text"], w["pid"], tuple(w["rect"])) for w in m.windows()}


def x_windows(m):
    """Every mapped X window of the display (Wine maps one per shown window)."""
    return set(m.search_x_windows(""))


def is_wine_desktop(m, window):
    """Whether X window `window` is the prefix's virtual desktop ("... - Wine desktop")."""
    result = subprocess.run(["xdotool", "getwindowname", window], env=m.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.strip().endswith(b"Wine desktop")


def watch(ctx, m, label, args, beside=(), during=None, timeout=120):
    """Runs the installer with `args` to its end while watching the screen
    for any window it shows (Win32 top-level windows through the probe,
    mapped X windows through xdotool); `during(inst)` runs in the watch loop.
    Returns the exit code and what appeared."""
    # The probe's first call starts the prefix's desktop; take the baseline after it.
    before = window_keys(m)
    x_before = x_windows(m)
    inst = start(ctx, m, args, beside)
    appeared, x_appeared = set(), set()
    deadline = time.monotonic() + timeout
    while not inst.exited():
        if time.monotonic() > deadline:
            inst.kill()
            raise E2EError("%s: the installer did not end within %d s" % (label, timeout))
        if during is not None:
            during(inst)
        for window in x_windows(m) - x_before - x_appeared:
            # On a loaded machine the prefix's own desktop window can map
            # after the baseline; it is Wine's, not the installer's.
            if is_wine_desktop(m, window):
                x_before.add(window)
            else:
                x_appeared.add(window)
        appeared |= window_keys(m) - before
    return inst.process.returncode, appeared, x_appeared


def silent(ctx, m, label, args, expect, beside=(), during=None, timeout=120):
    """Runs an install that must show nothing and end with `expect`."""
    code, appeared, x_appeared = watch(ctx, m, label, args, beside, during, timeout)
    ctx.check("%s: exit code %d" % (label, expect), code == expect, "exit code %d" % code)
    ctx.check("%s: no window ever appears" % label, not appeared and not x_appeared,
              "windows: %s; X windows: %s" % (sorted(appeared), sorted(x_appeared)))
    return code


def expected_display_ok(m):
    """The default display-test answer: whether a GB2312 font is installed."""
    return bool(m.system_facts()["gb2312_fonts"])


def drive_entries(m, letter):
    return m.tree(letter + ":")


# ---- a fresh drive, then a drive with a trained word base -----------------------

@case("silent_en")
def silent_en(ctx):
    m = ctx.machine("en", "silent-en")
    check_system(ctx, m, "en")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    resources = m.resources(m.install_exe(ctx.exe))
    silent(ctx, m, "/S /D=E /L=1", ["/S", "/D=E", "/L=1", "/LOG=C:\\silent-en.log"], 0, beside=[SCTRL])
    ctx.check("silent en: no GB2312 font, so the display test counts as failed",
              not expected_display_ok(m))
    with open(m.host_path("C:\\silent-en.log"), "rb") as f:
        log = f.read().decode("utf-8")
    ctx.check("/S /D=E /L=1: the log tells the copy of SCtrlSet1.bin into the Windows folder",
              re.search(r"\] control settings: copied C:\\Setup\\SCtrlSet1\.bin to C:\\windows\\SCtrlSet1\.bin\r\n",
                        log, re.IGNORECASE) is not None, log[-600:])
    verify.check_installed(ctx, "/S /D=E /L=1", m, "E", resources, display_ok=False, language=1,
                           windows_file=SCTRL)

    trained = walk.seed_word_base(m.drives["E"])
    silent(ctx, m, "/S /D=E: again", ["/S", "/D=E:", "/L=2"], 0)
    walk.check_word_base(ctx, "/S again", m.drives["E"], trained)
    verify.check_installed(ctx, "/S again", m, "E", resources, display_ok=False, language=2,
                           kept_word_base=trained)

    silent(ctx, m, "/S /WORDBASE=REPLACE", ["/s", "/d=e:\\", "/wordbase=replace", "/display=ok"], 0)
    verify.check_installed(ctx, "/S /WORDBASE=REPLACE", m, "E", resources, display_ok=True,
                           language=0)


@case("silent_zh")
def silent_zh(ctx):
    m = ctx.machine("zh", "silent-zh")
    check_system(ctx, m, "zh")
    m.map_drive("F", os.path.join(m.work, "drive-f"))
    resources = m.resources(m.install_exe(ctx.exe))
    silent(ctx, m, "zh /S /D=F", ["/S", "/D=F"], 0)
    ctx.check("silent zh: a GB2312 font is installed, so the display test counts as passed",
              expected_display_ok(m))
    verify.check_installed(ctx, "zh /S /D=F", m, "F", resources, display_ok=True, language=0)
    silent(ctx, m, "zh /S /DISPLAY=NO", ["/S", "/D=F", "/DISPLAY=NO"], 0)
    verify.check_installed(ctx, "zh /S /DISPLAY=NO", m, "F", resources, display_ok=False,
                           language=0)


# ---- refusals -------------------------------------------------------------------------

@case("silent_refused")
def silent_refused(ctx):
    m = ctx.machine("en", "silent-refused")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    m.install_exe(ctx.exe)
    windows_before = set(os.listdir(m.windows_folder))
    for label, args in (("unmapped drive Q", ["/S", "/D=Q"]),
                        ("no drive", ["/S"]),
                        ("unknown switch", ["/S", "/D=E", "/FAST"]),
                        ("bad language", ["/S", "/D=E", "/L=7"]),
                        ("usage with /S", ["/S", "/D=E", "/?"])):
        silent(ctx, m, "/S refused, " + label, args, 2, beside=[SCTRL])
        ctx.check("/S refused, %s: nothing written on E:" % label, not drive_entries(m, "E"),
                  "E: holds %s" % sorted(drive_entries(m, "E")))
        ctx.check("/S refused, %s: drive Q still unmapped" % label,
                  not os.path.lexists(os.path.join(m.prefix, "dosdevices", "q:")))
        ctx.check("/S refused, %s: nothing copied into the Windows folder" % label,
                  set(os.listdir(m.windows_folder)) == windows_before,
                  "new: %s" % sorted(set(os.listdir(m.windows_folder)) - windows_before))


@case("silent_busy")
def silent_busy(ctx):
    """Another installer holds the drive's lock: /S to that drive exits 3 at
    once, shows nothing and writes nothing; once it is gone /S installs. A
    wizard's own mutex (a wizard open on some page) does not stop /S."""
    m = ctx.machine("en", "silent-busy")
    m.map_drive("F", os.path.join(m.work, "drive-f"))
    for what, command, name in (("the drive's lock", "hold-drive-lock", "F"),
                                ("a wizard's mutex", "hold-mutex", INSTANCE_MUTEX)):
        marker = "C:\\e2e\\holding"
        holder = subprocess.Popen(["wine", "C:\\e2e\\e2e_probe.exe", command, name, marker], env=m.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            wait_until("the other installer to hold %s" % what,
                       lambda: os.path.exists(m.host_path(marker)) or holder.poll() is not None, 30)
            ctx.check("the other installer holds %s" % what, holder.poll() is None)
            if command == "hold-drive-lock":
                silent(ctx, m, "/S while another installer holds the drive", ["/S", "/D=F"], 3)
                ctx.check("/S while another installer holds the drive: nothing written on F:",
                          not drive_entries(m, "F"), str(sorted(drive_entries(m, "F"))))
            else:
                silent(ctx, m, "/S while a wizard runs", ["/S", "/D=F"], 0)
        finally:
            if os.path.exists(m.host_path(marker)):
                os.unlink(m.host_path(marker))
            holder.wait(30)
        if command == "hold-drive-lock":
            silent(ctx, m, "/S once the other installer ended", ["/S", "/D=F"], 0)


def drive_puller(link, first):
    """A `during` hook for silent() that pulls a drive (removes its link) as
    soon as `first`, the first file of the install, appears, and the list in
    which it records when it did."""
    pulled = []

    def pull_when_writing(inst):
        # Poll tightly: the sample suite is written in well under a second.
        deadline = time.monotonic() + 0.3
        while not pulled and not inst.exited() and time.monotonic() < deadline:
            if os.path.exists(first):
                os.unlink(link)
                pulled.append(time.monotonic())
                return
            time.sleep(0.001)
    return pulled, pull_when_writing


@case("silent_pulled")
def silent_pulled(ctx):
    """The drive is pulled while /S writes: exit 1, no window."""
    m = ctx.machine("en", "silent-pulled")
    drive = m.map_drive("E", os.path.join(m.work, "drive-e"))
    link = os.path.join(m.prefix, "dosdevices", "e:")
    first = os.path.join(drive, "TolvoUsb", "pykeys.dic")
    pulled, pull_when_writing = drive_puller(link, first)
    silent(ctx, m, "/S, drive pulled", ["/S", "/D=E"], 1, during=pull_when_writing)
    ctx.check("/S, drive pulled: the drive was pulled while the first files were written",
              bool(pulled))
    written = [row for row in catalogue.CATALOGUE
               if os.path.exists(verify.host_file(drive, row.relative()))]
    ctx.check("/S, drive pulled: the install stopped part way",
              0 < len(written) < len(catalogue.CATALOGUE), "%d files written" % len(written))
    ctx.check("/S, drive pulled: no shortcut was made",
              not any(os.path.exists(os.path.join(drive, name)) for name in verify.LINKS))


# ---- the usage message and the drive preset ------------------------------------

@case("usage_en")
def usage_en(ctx):
    m = ctx.machine("en", "usage-en")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    for label, args in (("/?", ["/?"]), ("unknown switch", ["/INSTALL"])):
        inst = start(ctx, m, args)
        run = Walk(ctx, m, inst, "usage-en")
        msg = run.expect_message(USAGE_MESSAGE, "usage" if label == "/?" else "usage-unknown")
        left, top, right, bottom = msg["rect"]
        ctx.check("usage %s: the message lies on the screen" % label,
                  left >= 0 and top >= 0 and right <= 1024 and bottom <= 768, "rect %s" % msg["rect"])
        c = control(msg, 1028)
        ctx.check("usage %s: the English line fits the dialog" % label,
                  c["rect"][0] >= left and c["rect"][2] <= right, "line %s, dialog %s"
                  % (c["rect"], msg["rect"]))
        ctx.check("usage %s: no wizard opens" % label,
                  run.inst.find("Tolvoran Chinese Input Engine Installer", busy_ok=True) is None)
        inst.key("Return")
        code = inst.wait_exit(30)
        ctx.check("usage %s: exit code 2 after OK" % label, code == 2, "exit code %d" % code)
        ctx.check("usage %s: nothing written on E:" % label, not drive_entries(m, "E"))

    # The watch of the unattended cases sees a window that stays a second.
    seen = []

    def answer_after_a_second(inst):
        if m.visible_x_windows(MESSAGE_TITLE):
            seen.append(time.monotonic())
            if seen[-1] - seen[0] > 1.0:
                inst.key("Return")

    code, appeared, x_appeared = watch(ctx, m, "usage, watched", ["/?"],
                                       during=answer_after_a_second)
    ctx.check("usage, watched: the probe sees the message appear",
              any(key[1] == MESSAGE_TITLE for key in appeared), "saw %s" % sorted(appeared))
    ctx.check("usage, watched: a new X window appears", bool(x_appeared))
    ctx.check("usage, watched: exit code 2", code == 2, "exit code %d" % code)


@case("preset_drive_en")
def preset_drive_en(ctx):
    """/D=X without /S: the wizard opens with the letter, the rest unchanged."""
    m = ctx.machine("en", "preset-drive-en")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    resources = m.resources(m.install_exe(ctx.exe))
    inst = start(ctx, m, ["/D=e:\\"])
    run = Walk(ctx, m, inst, "preset-drive-en")
    w = run.start()
    ctx.check("/D=e: the drive box holds E", control(w, 1002)["text"] == "E",
              repr(control(w, 1002)["text"]))
    ctx.check("/D=e: the focus is in the drive box", w["focus_id"] == 1002, str(w["focus_id"]))
    run.shot("page0-preset", w)
    # Next at once takes the preset letter: page 1, no drive-letter message.
    inst.key("Return")
    w = run.wait_page(1)
    w = run.to_page2(w)
    w = run.to_page3(w)
    clicked = run.install(w)
    msg = run.wait_result(clicked, walk.SUCCESS_MESSAGE, "preset-success")
    run.finish(msg)
    verify.check_installed(ctx, "/D=e: wizard", m, "E", resources, display_ok=True, language=0)


@case("usage_busy_en")
def usage_busy_en(ctx):
    """/? and a wrong argument while another installer runs: the usage and
    exit 2 all the same; the running one is left alone."""
    m = ctx.machine("en", "usage-busy-en")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    path = m.install_exe(ctx.exe)
    first = m.start_installer(path)
    ctx.installers.append(first)
    running = Walk(ctx, m, first, "usage-busy-en")
    running.start()
    for label, args in (("/?", ["/?"]), ("unknown switch", ["/INSTALL"])):
        inst = CommandLineInstaller(m, path, args)
        m.installers.append(inst)
        ctx.installers.append(inst)
        run = Walk(ctx, m, inst, "usage-busy-en")
        run.expect_message(USAGE_MESSAGE, "usage-busy")
        inst.key("Return")
        code = inst.wait_exit(30)
        ctx.check("usage %s while another installer runs: exit code 2" % label, code == 2,
                  "exit code %d" % code)
        w = running.wait_page(0)
        ctx.check("usage %s while another installer runs: that one stays on page 0" % label,
                  not first.exited() and control(w, 1002)["text"] == "@")
    ctx.check("usage while another installer runs: nothing written on E:",
              not drive_entries(m, "E"))
    w = running.wait_page(0)
    first.click(w, 2)
    code = first.wait_exit(20)
    ctx.check("the running installer still ends with Cancel, exit code 0", code == 0,
              "exit code %d" % code)
