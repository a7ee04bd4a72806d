"""Writes the drive refuses, end to end: a drive pulled right after the
last word-base row lands, a suite program holding its file open during a
reinstall, a write-protected drive that holds the suite. A refused write
ends with the failure message, never the success message; a file in use is
named before anything changes; a kept word base stays byte for byte."""

import os
import signal
import subprocess
import time

import catalogue
import verify
import walk
from cases import case, fault_run, mount, quick_install, unmount, answer_keep
from cases_silent import silent
from machine import WIZARD_TITLE, E2EError, control, visible_ids, wait_until
from walk import FAILURE_MESSAGE, SUCCESS_MESSAGE, UNFINISHED_MESSAGE

LAST_WORD_BASE_ROW = 104
HELD_ROW = 109                       # TVO.exe, an ignored row
OLD_PROGRAM = b"MZ the suite's program as the user runs it\r\n" * 40


def failure_message(ctx, label, run, inst, clicked, expected=FAILURE_MESSAGE):
    """The failure message, no sooner than 5 s after the click, with the
    bar where the run stopped: at the first change the drive refused, short
    of the end."""
    msg = run.wait_result(clicked, expected, label, minimum=5.0)
    w = inst.find(WIZARD_TITLE)
    bar = control(w, 1026) if w else {}
    ctx.check("%s: the bar stopped short of 100 before the failure message" % label,
              bar.get("visible") and 0 < bar.get("position", 0) < 100,
              "bar at %s" % bar.get("position"))
    run.finish(msg)


def rows_as_written(ctx, label, m, resources, skip=(), settings_updated=True, language=0):
    """Every row outside `skip` holds its payload's bytes and bits; the
    settings hold the answers (or row 7's bytes when the update was
    refused)."""
    drive = m.drives["E"]
    tree = m.tree("E:")
    wrong = []
    for row in catalogue.CATALOGUE:
        rel = row.relative()
        if row.number in skip:
            continue
        if rel not in tree:
            wrong.append("%s missing" % rel)
            continue
        if tree[rel][0] & verify.PROTECTIVE != row.attributes():
            wrong.append("%s attributes %x" % (rel, tree[rel][0]))
        data = verify.read(verify.host_file(drive, rel))
        if row.number == 7:
            if settings_updated:
                verify.check_settings(ctx, label, data, verify.inflate(resources[row.resource]),
                                      tree[rel][0], True, language)
            elif data != verify.inflate(resources[row.resource]):
                wrong.append("%s not as row 7 wrote it" % rel)
        elif data != verify.inflate(resources[row.resource]):
            wrong.append("%s bytes" % rel)
    ctx.check("%s: the other rows landed with their bytes and bits" % label, not wrong,
              ", ".join(wrong[:8]))
    return tree


@case("fault_pulled_drive")
def fault_pulled_drive(ctx):
    """The drive's link goes the moment row 104 has all its bytes: what
    follows (rows 105 to 113, the settings, the shortcuts) cannot land."""
    m, inst, run, _, resources = fault_run(ctx, "fault-pulled-drive", keep_word_base=False)
    row = catalogue.row(LAST_WORD_BASE_ROW)
    size = len(verify.inflate(resources[row.resource]))
    target = os.path.join(m.drives["E"], "TolvoUsb", row.name)
    link = os.path.join(m.prefix, "dosdevices", "e:")
    clicked = quick_install(ctx, run)
    deadline = time.monotonic() + 120
    pulled = False
    while time.monotonic() < deadline and not inst.exited():
        try:
            if os.stat(target).st_size == size:
                # Stopped while the link goes, so that a busy machine cannot
                # let it run on into the rows after this one first.
                os.kill(inst.process.pid, signal.SIGSTOP)
                try:
                    os.unlink(link)
                finally:
                    os.kill(inst.process.pid, signal.SIGCONT)
                pulled = True
                break
        except FileNotFoundError:
            pass
        time.sleep(0.0005)
    if not pulled:
        raise E2EError("row %d never reached its %d bytes" % (LAST_WORD_BASE_ROW, size))
    # The drive is gone, so the roll-back cannot finish, and the message says so.
    failure_message(ctx, "pulled drive", run, inst, clicked, UNFINISHED_MESSAGE)
    m.map_drive("E", m.drives["E"])
    tree = verify.check_no_partial_protected(ctx, "pulled drive", m, "E", resources)
    for rel in ("Tolvo.lnk", "Tolvo Uninstall.lnk"):
        ctx.check("pulled drive: %s not on the drive" % rel, rel not in tree)
    landed = [r.number for r in catalogue.CATALOGUE if r.relative() in tree]
    ctx.check("pulled drive: rows 1 to %d landed" % LAST_WORD_BASE_ROW,
              all(n in landed for n in range(1, LAST_WORD_BASE_ROW + 1)),
              "missing: %s" % [n for n in range(1, LAST_WORD_BASE_ROW + 1) if n not in landed][:8])
    ctx.check("pulled drive: the settings were not updated",
              b"ForceLanguage" not in (verify.read(verify.host_file(m.drives["E"], "TolvoUsb\\chipadui.ini"))
                                       or b""))


def hold(m, windows_path, name):
    """Another program of the same machine holds the file open, sharing
    nothing. Returns the function that lets it go."""
    ready = "C:\\e2e\\%s.ready" % name
    release = "C:\\e2e\\%s.release" % name
    process = subprocess.Popen(["wine", "C:\\e2e\\e2e_probe.exe", "hold", windows_path, ready, release],
                               env=m.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wait_until("%s to be held" % windows_path,
               lambda: os.path.exists(m.host_path(ready)) or process.poll() is not None, 60)
    if process.poll() is not None:
        raise E2EError("the probe could not hold %s" % windows_path)

    def let_go():
        m.put_file(release, b"")
        process.wait(30)
    return let_go


IN_USE_MESSAGE = ("TVO.exe 正在使用中。请退出所有Tolvo程序后再试。",
                  "TVO.exe is in use. Quit all Tolvo applications and try again.")


def write_old_program(drive):
    """Puts an older TVO.exe into the suite on `drive`, keeping the bits of
    one that is there. An installed one is read-only (no write permission
    on the Unix side), which an ordinary user cannot open for writing: that
    is lifted for the write only."""
    program = os.path.join(drive, "TolvoUsb", "TVO.exe")
    mode = os.stat(program).st_mode if os.path.exists(program) else None
    if mode is not None:
        os.chmod(program, mode | 0o200)
    with open(program, "wb") as f:
        f.write(OLD_PROGRAM)
    if mode is not None:
        os.chmod(program, mode)


@case("fault_locked_file")
def fault_locked_file(ctx):
    """A reinstall while the suite's program runs from the drive: TVO.exe
    is open without sharing. Before anything changes the wizard names it
    and stays on page 3; once the program has quit, Agree/Install again
    installs. /S exits 6. The drive stays as it was until then."""
    def old_suite(m, drive, resources):
        write_old_program(drive)
        state["before"] = walk.snapshot(drive)
    state = {}

    m, inst, run, trained, resources = fault_run(ctx, "fault-locked-file", prepare=old_suite)
    drive = m.drives["E"]
    let_go = hold(m, "E:\\TolvoUsb\\TVO.exe", "tvo")
    try:
        quick_install(ctx, run)
        answer_keep(run, another_message=True)
        msg = run.expect_message(IN_USE_MESSAGE, "in-use", timeout=60)
        run.answer(msg, 1)
        w = run.wait_page(3)
        ctx.check("locked TVO.exe: page 3 is back with Back, Agree/Install and Cancel, without the bar",
                  {1001, 2, 3} <= visible_ids(w) and 1026 not in visible_ids(w),
                  "visible: %s" % sorted(visible_ids(w)))
        run.shot("page3-again", w)
        after = walk.snapshot(drive)
        ctx.check("locked TVO.exe (wizard): the drive is as before, every file's bytes and bits",
                  after == state["before"], walk.describe_difference(state["before"], after))
    finally:
        let_go()
    clicked = run.install(w)
    answer_keep(run)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "in-use-then-success")
    run.finish(msg)
    walk.check_word_base(ctx, "locked TVO.exe, then closed", drive, trained)
    verify.check_installed(ctx, "locked TVO.exe, then closed", m, "E", resources, language=0,
                           kept_word_base=trained, doc_folder=False)

    # /S: exit 6, nothing written.
    # An older TVO.exe again, so that the run would replace it.
    write_old_program(drive)
    before = walk.snapshot(drive)
    let_go = hold(m, "E:\\TolvoUsb\\TVO.exe", "tvo-silent")
    try:
        silent(ctx, m, "locked TVO.exe (/S)", ["/S", "/D=E", "/WORDBASE=REPLACE"], 6)
    finally:
        let_go()
    after = walk.snapshot(drive)
    ctx.check("locked TVO.exe (/S): the drive is as before, every file's bytes and bits",
              after == before, walk.describe_difference(before, after))


@case("fault_read_only_suite")
def fault_read_only_suite(ctx):
    """A write-protected drive (read-only bind mount) that already holds
    the suite and a trained word base: nothing on it changes, and the
    failure message comes once the run has gone to its end."""
    if os.geteuid() != 0:
        ctx.skip("a read-only bind mount needs root")
    state = {}

    def read_only(m, drive, resources):
        write_old_program(drive)
        state["before"] = walk.snapshot(drive)
        staged = drive + ".rw"
        os.rename(drive, staged)
        os.makedirs(drive)
        mount(ctx, "--bind", staged, drive)
        mount(ctx, "-o", "remount,bind,ro", drive)

    m, inst, run, trained, _ = fault_run(ctx, "fault-read-only-suite-end", prepare=read_only)
    try:
        clicked = quick_install(ctx, run)
        answer_keep(run)
        failure_message(ctx, "write-protected drive", run, inst, clicked)
        after = walk.snapshot(m.drives["E"])
        ctx.check("write-protected drive: nothing on it changed", after == state["before"],
                  walk.describe_difference(state["before"], after))
        walk.check_word_base(ctx, "write-protected drive", m.drives["E"], trained)
    finally:
        m.shutdown()
        unmount(m.drives["E"])
