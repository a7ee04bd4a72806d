"""What the installer trusts on a stick, end to end: a journal left by a run
that a pulled drive stopped with the trained word base aside, then damaged
by one byte, is acted on in no way: the journal and the old suite's copies
are kept under a dated name that the message or the log gives, the word
base in place is never judged, and the next install completes (/S and
wizard). A log may not name a file of the suite; a log whose drive fills
keeps whole lines and does not change the outcome. A wizard sent back to
page 3 holds no drive."""

import os
import re

import verify
import walk
from cases import case, mount, quick_install, unmount
from cases_many import LINE, read_log, expect_lines
from cases_silent import CommandLineInstaller, expected_display_ok, silent
from cases_transaction import INDEX_ROW, pull_during_index, working_suite
from cases_write_refused import hold
from machine import E2EError, MESSAGE_TITLE
from walk import SUCCESS_MESSAGE, Walk

KEPT_PREFIX = "TolvoUsbSetup.old-"
JOURNAL_NAME = "TolvoUsbSetup.journal"
IN_USE_MESSAGE = ("TVO.exe 正在使用中。请退出所有Tolvo程序后再试。",
                  "TVO.exe is in use. Quit all Tolvo applications and try again.")
LOG_INSIDE_MESSAGE = ("日志文件不能放在TolvoUsb目录内或代替其启动程序。请另给 /LOG= 路径。",
                      "The log file may not lie inside the suite's TolvoUsb folder or replace its launchers and "
                      "links: %s")


def kept_message(folder, word_base):
    return ("E盘上次的安装未完成，记录不可信，未作恢复。旧文件保存在下面所示的目录中。",
            "An earlier install on drive E: was cut short and its record cannot be trusted, so nothing of it "
            "was undone. Its files are kept in %s.%s The installation now goes on."
            % (folder, " The word base that was on the drive is kept there too." if word_base else ""))


def files_of(folder):
    """Every file under a host folder by its relative path, with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def damaged_mid_way(ctx, m, label, drive):
    """The working suite with a trained word base, a /S run pulled out while
    the trained index was aside, and its journal damaged by one letter.
    Returns the journal's bytes and the aside copies as left."""
    working_suite(ctx, m, label, drive)
    pull = pull_during_index(m, drive)
    silent(ctx, m, "%s: /S, drive pulled" % label, ["/S", "/D=E", "/WORDBASE=REPLACE"], 1,
           during=lambda inst: pull(inst, 60))
    if not ctx.check("%s: pulled while row %d was written" % (label, INDEX_ROW), bool(pull.pulled)):
        raise E2EError("the drive was never pulled")
    journal_path = os.path.join(drive, "TolvoUsb", JOURNAL_NAME)
    with open(journal_path, "rb") as f:
        journal = bytearray(f.read())
    # The third line is a change: "crc A n path" or "crc N path"; its letter changes.
    lines = journal.split(b"\r\n")
    at = len(lines[0]) + 2 + len(lines[1]) + 2 + 9
    journal[at] = ord("N") if journal[at] == ord("A") else ord("A")
    with open(journal_path, "wb") as f:
        f.write(journal)
    aside = files_of(os.path.join(drive, "TolvoUsb", "TolvoUsbSetup.old"))
    ctx.check("%s: the old files wait aside, the trained index among them" % label,
              walk.trained_word_base()["pycizudic.idx"] in aside.values(), "%d copies" % len(aside))
    return bytes(journal), aside


def check_kept(ctx, label, drive, journal, aside):
    """The one dated folder holds the journal and every aside copy byte for
    byte, and the word base that was in place; nothing is left under the
    transaction's own names. Returns the folder's name."""
    folder = os.path.join(drive, "TolvoUsb")
    kept = [name for name in os.listdir(folder) if name.startswith(KEPT_PREFIX)]
    if not ctx.check("%s: one dated folder keeps what the earlier run left" % label, len(kept) == 1,
                     "found %s" % kept):
        return None
    held = files_of(os.path.join(folder, kept[0]))
    ctx.check("%s: the journal is kept as it was" % label, held.get(JOURNAL_NAME) == journal)
    missing = [name for name, data in aside.items() if held.get(name) != data]
    ctx.check("%s: every aside copy is kept byte for byte" % label, not missing, "missing or changed: %s"
              % missing[:6])
    # Aside or in place when the run stopped, every file of the trained word
    # base is in the folder, and the word base files that were in place.
    trained = walk.trained_word_base()
    lost = [name for name, data in trained.items() if data not in held.values()]
    ctx.check("%s: every file of the trained word base is kept" % label, not lost, "lost: %s" % lost)
    ctx.check("%s: the word base in place went with the journal" % label,
              "py2_3ZiCi1stZuMu.idx" in held and "CiZuFlat.igb" in held, "kept: %s" % sorted(held)[:8])
    ctx.check("%s: no journal or aside folder is left under their own names" % label,
              not os.path.exists(os.path.join(folder, JOURNAL_NAME)) and
              not os.path.exists(os.path.join(folder, "TolvoUsbSetup.old")))
    return kept[0]


def kept_entries(drive, kept):
    """The kept folder and its files as the drive's tree names them."""
    if kept is None:
        return ()
    folder = os.path.join(drive, "TolvoUsb", kept)
    return ["TolvoUsb\\" + kept] + ["TolvoUsb\\%s\\%s" % (kept, name) for name in os.listdir(folder)]


@case("journal_untrusted")
def journal_untrusted(ctx):
    m = ctx.machine("en", "journal-untrusted")
    resources = m.resources(m.install_exe(ctx.exe))

    # /S: exit 0, the log says what was kept and where.
    drive = os.path.join(m.work, "drive-s")
    journal, aside = damaged_mid_way(ctx, m, "damaged journal (/S)", drive)
    m.map_drive("E", drive)
    silent(ctx, m, "damaged journal (/S): the next run", ["/S", "/D=E", "/LOG=C:\\journal.log"], 0)
    kept = check_kept(ctx, "damaged journal (/S)", drive, journal, aside)
    lines = read_log(ctx, "damaged journal (/S)", m, "C:\\journal.log")
    expect_lines(ctx, "damaged journal (/S)", lines,
                 [r"^journal: an earlier run left what cannot be trusted \(its journal is damaged\); nothing of "
                  r"it was undone, it is kept in E:\\TolvoUsb\\%s, with the word base that was in place$"
                  % re.escape(kept or KEPT_PREFIX),
                  r"^check: space ", r"^commit: the new suite is complete", r"^result: exit code 0, installed$"])
    ctx.check("damaged journal (/S): no roll-back", not [l for l in lines if l.text.startswith("roll-back")])
    verify.check_installed(ctx, "damaged journal (/S), installed", m, "E", resources,
                           display_ok=expected_display_ok(m), language=0, extra_entries=kept_entries(drive, kept))

    # The wizard: the message names the folder, no word-base question
    # follows (the word base in place went with the journal), and the
    # install completes.
    m.shutdown()
    drive = os.path.join(m.work, "drive-w")
    journal, aside = damaged_mid_way(ctx, m, "damaged journal (wizard)", drive)
    m.map_drive("E", drive)
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "journal-untrusted-wizard")
    clicked = quick_install(ctx, run)
    inst.wait_window(MESSAGE_TITLE, timeout=60)
    kept = check_kept(ctx, "damaged journal (wizard)", drive, journal, aside)
    message = run.expect_message(kept_message("E:\\TolvoUsb\\" + (kept or KEPT_PREFIX), True), "kept")
    run.answer(message, 1)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "kept-then-success")
    run.finish(msg)
    verify.check_installed(ctx, "damaged journal (wizard), installed", m, "E", resources, display_ok=True,
                           language=0, extra_entries=kept_entries(drive, kept))


# Spellings of a log inside the suite, {path} replaced by the system's
# short name of the path: each reaches a file of the suite or its install
# folder. ("TolvoUsb" fits 8.3 and has no other short name.)
# G: is a second letter for E:\\TolvoUsb, H: one for the whole drive.
LOG_SPELLINGS = [
    "E:\\TolvoUsb\\tips.txt", "e:\\tolvousb\\TolvoUsbSetup.journal", "E:\\TolvoUsb\\doc\\x.log",
    "E:\\Other\\..\\Tolvo.lnk", "E:\\TvoUsbLauncher.exe",
    "\\\\?\\E:\\TolvoUsb\\TVO.exe", "\\\\.\\E:\\TolvoUsb\\tips.txt", "\\\\?\\E:\\TvoUsbLauncher.exe",
    "G:\\TVO.exe", "G:\\new.log", "H:\\TolvoUsb\\TVO.exe", "H:\\Tolvo Uninstall.lnk",
    "E:\\TolvoUsb\\tips.txt:log", "E:\\TolvoUsb\\TVO.exe:log:$DATA",
    "{E:\\TolvoUsb\\Chinese_input_samples.htm}", "{E:\\TvoUsbLauncher_Uninstall.exe}",
    "{E:\\Tolvo Uninstall.lnk}",
]
# /VERIFY writes nothing onto the drive it checks, by whatever letter.
VERIFY_ONLY_SPELLINGS = ["E:\\verify.log", "H:\\verify.log", "\\\\?\\E:\\verify.log"]


def spelled(m, spelling):
    """The spelling with its {path} replaced by the path's short name."""
    if "{" not in spelling:
        return spelling
    start, end = spelling.index("{"), spelling.index("}")
    short = m.probe("short", spelling[start + 1:end]).strip()
    return spelling[:start] + short + spelling[end + 1:]


@case("log_inside_suite")
def log_inside_suite(ctx):
    """A log that reaches a file of the suite is refused before anything is
    written (exit 2), by whatever spelling, under /S, /VERIFY and in the
    wizard, which says so first; /VERIFY also refuses a log on the drive it
    checks."""
    m = ctx.machine("en", "log-inside")
    drive = os.path.join(m.work, "drive-e")
    before = working_suite(ctx, m, "log inside the suite", drive)
    m.map_drive("G", os.path.join(drive, "TolvoUsb"))
    m.map_drive("H", drive)
    logs = [spelled(m, spelling) for spelling in LOG_SPELLINGS]
    ctx.check("the short names are short", all("~" in log for log in logs[-3:]), "%r" % logs[-3:])
    runs = [(log, ["/S", "/D=E"]) for log in logs]
    runs += [(log, ["/VERIFY", "/D=E"]) for log in logs + VERIFY_ONLY_SPELLINGS]
    for log, args in runs:
        label = "%s /LOG=%s" % (" ".join(args), log)
        silent(ctx, m, label, args + ["/LOG=" + log], 2)
        after = walk.snapshot(drive)
        ctx.check("%s: the drive is as before" % label, after == before, walk.describe_difference(before, after))
    for number, log in enumerate(logs):
        inst = m.start_installer(m.install_exe(ctx.exe), args=["/LOG=" + log])
        ctx.installers.append(inst)
        run = Walk(ctx, m, inst, "log-inside-wizard-%d" % number)
        message = run.expect_message((LOG_INSIDE_MESSAGE[0], LOG_INSIDE_MESSAGE[1] % log), "log-inside", timeout=30)
        run.finish(message, expect_code=2)
        after = walk.snapshot(drive)
        ctx.check("wizard /LOG=%s: the drive is as before" % log, after == before,
                  walk.describe_difference(before, after))


@case("log_full_drive")
def log_full_drive(ctx):
    """The log's drive fills during the run: the log ends with a whole line
    and the install still ends with exit code 0."""
    if os.geteuid() != 0:
        ctx.skip("mounting a small tmpfs needs root")
    m = ctx.machine("en", "log-full")
    resources = m.resources(m.install_exe(ctx.exe))
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    small = os.path.join(m.work, "log-drive")
    os.makedirs(small)
    mount(ctx, "-t", "tmpfs", "-o", "size=4k", "tmpfs", small)
    try:
        m.map_drive("L", small)
        silent(ctx, m, "log on a full drive", ["/S", "/D=E", "/LOG=L:\\full.log"], 0)
        with open(os.path.join(small, "full.log"), "rb") as f:
            data = f.read()
        lines = data.split(b"\r\n")
        ctx.check("log on a full drive: the drive did fill (the log is cut short of its result line)",
                  b"result: exit code" not in data, "%d bytes" % len(data))
        ctx.check("log on a full drive: it ends with a whole line", data.endswith(b"\r\n") and len(lines) > 3,
                  "last bytes %r" % data[-40:])
        broken = [line for line in lines[:-1] if not LINE.match(line.decode("utf-8", "replace"))]
        ctx.check("log on a full drive: every line is whole", not broken, "%r" % broken[:3])
    finally:
        m.shutdown()
        unmount(small)
    verify.check_installed(ctx, "log on a full drive, installed", m, "E", resources,
                           display_ok=expected_display_ok(m), language=0)


def unattended(ctx, m, args):
    """A /S run from a copy of its own: the wizard runs from C:\\Setup's,
    which every start() copies afresh under the running program."""
    other = "C:\\Other\\TolvoUsbSetup.exe"
    with open(ctx.exe, "rb") as f:
        m.put_file(other, f.read())
    run = CommandLineInstaller(m, other, args)
    m.installers.append(run)
    ctx.installers.append(run)
    return run.wait_exit(60)


@case("wizard_lets_go_of_drive")
def wizard_lets_go_of_drive(ctx):
    """A wizard sent back to page 3 by a file in use holds no drive: /S to
    the same drive meanwhile meets the file, not the lock, and once the file
    is closed installs."""
    m = ctx.machine("en", "wizard-lets-go")
    drive = os.path.join(m.work, "drive-e")
    working_suite(ctx, m, "lets go", drive)
    let_go = hold(m, "E:\\TolvoUsb\\TVO.exe", "lets-go")
    try:
        inst = ctx.start(m)
        run = Walk(ctx, m, inst, "wizard-lets-go")
        quick_install(ctx, run)
        question = run.expect_message(walk.WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
        run.inst.click(question, 7)
        message = run.expect_message(IN_USE_MESSAGE, "in-use", timeout=60)
        run.answer(message, 1)
        run.wait_page(3)
        ctx.check("/S beside the wizard on page 3, file still in use: exit code 6 (not 3, the lock's)",
                  unattended(ctx, m, ["/S", "/D=E"]) == 6)
    finally:
        let_go()
    ctx.check("/S beside the wizard on page 3: exit code 0", unattended(ctx, m, ["/S", "/D=E"]) == 0)
    w = run.wait_page(3)
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("wizard left on page 3: Cancel ends it with exit code 0", code == 0, "exit code %d" % code)
