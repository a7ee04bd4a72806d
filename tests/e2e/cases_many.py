"""Preparing many drives: unattended runs to several drives at once, one
installation per drive (its lock), the wizard beside unattended runs, and
the install log of /LOG with the lines each kind of run leaves in it."""

import os
import re
import subprocess
import time

import catalogue
import verify
from cases import case, unmount
from cases_silent import CommandLineInstaller, drive_entries, drive_puller, silent, start
from cases_write_refused import hold
from machine import E2EError, ProbeHolder, visible_ids, wait_until
from walk import SUCCESS_MESSAGE, Walk

BUSY_MESSAGE = ("另一个安装程序正在向此驱动器安装。请等它完成后再试。",
                "Drive E: is being installed by another installer. Please wait until it has finished "
                "and try again.")
LOG_REFUSED_MESSAGE = ("无法打开日志文件。请检查 /LOG= 所给的路径。",
                       "The log file cannot be opened: C:\\no such folder\\w.log")
LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ([A-Z-]): \[(\d+)\] (.*)$")
ROWS = len(catalogue.CATALOGUE)


class LogLine:
    def __init__(self, match):
        self.time, self.drive, self.pid, self.text = match.groups()


def read_log(ctx, label, m, windows_path):
    """The lines of a log; every line must be whole: UTF-8, time, drive,
    process, text, CR LF."""
    path = m.host_path(windows_path)
    if not ctx.check("%s: the log %s exists" % (label, windows_path), os.path.exists(path)):
        return []
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        ctx.check("%s: the log is UTF-8" % label, False, str(error))
        return []
    ctx.check("%s: the log ends with a line end" % label, data.endswith(b"\r\n"), repr(data[-40:]))
    lines = text.split("\r\n")[:-1]
    broken = [line for line in lines if not LINE.match(line) or "\r" in line or "\n" in line]
    ctx.check("%s: every line of the log is whole (%d lines)" % (label, len(lines)), not broken,
              "broken: %r" % broken[:3])
    return [LogLine(LINE.match(line)) for line in lines if LINE.match(line)]


def runs_of(lines):
    """The lines of each run, by process id, in their order."""
    runs = {}
    for line in lines:
        runs.setdefault(line.pid, []).append(line)
    return runs


def expect_lines(ctx, label, lines, patterns):
    """Each pattern matches a line, in this order (other lines between)."""
    texts = [line.text for line in lines]
    at = 0
    for pattern in patterns:
        found = next((i for i in range(at, len(texts)) if re.search(pattern, texts[i])), None)
        if not ctx.check("%s: the log holds '%s'" % (label, pattern), found is not None,
                         "after line %d of %d; lines: %r" % (at, len(texts), texts[max(0, at - 2):at + 4])):
            return False
        at = found + 1
    return True


def count(lines, pattern):
    return sum(1 for line in lines if re.search(pattern, line.text))


def success_patterns(letter):
    """What the log of a whole install onto a fresh drive holds, in order."""
    return [r"^start: TolvoUsbSetup \d+\.\d+\.\d+\.\d+, command line: .*/D=%s" % letter,
            r"^drive %s:\\ file system \S+, serial [0-9A-F]{4}-[0-9A-F]{4}, free \d+ bytes of \d+$" % letter,
            r"^check: installer integrity ok",
            r"^check: space [1-9]\d* bytes needed, [1-9]\d* bytes free; in use: none of \d+ old files is open$",
            r"^wrote %s:\\TolvoUsb\\pykeys\.dic, \d+ bytes$" % letter,
            r"^settings: %s:\\TolvoUsb\\chipadui\.ini holds UseBmpFont=[01] and ForceLanguage=[012]$" % letter,
            r"^link: %s:\\Tolvo\.lnk$" % letter,
            r"^link: %s:\\Tolvo Uninstall\.lnk$" % letter,
            r"^commit: ",
            r"^result: exit code 0, installed$"]


def check_whole_run(ctx, label, lines, letter):
    expect_lines(ctx, label, lines, success_patterns(letter))
    # A reinstall leaves a file that already holds its row's bytes in place,
    # and says so in a 'kept' line instead of a 'wrote' one.
    wrote = count(lines, r"^wrote ") + count(lines, r"^kept %s:\\.*, \d+ bytes: it holds the new bytes already$" % letter)
    # A reinstall keeps a trained word base unless told otherwise.
    kept = count(lines, r"^word base: .*; kept$") > 0
    files = ROWS - (sum(1 for row in catalogue.CATALOGUE if row.word_base) if kept else 0)
    ctx.check("%s: one 'wrote' or 'kept' line per file of the suite%s" % (
                  label, ", the word base kept" if kept else ""),
              wrote == files, "%d lines for %d files" % (wrote, files))
    ctx.check("%s: every line names drive %s:" % (label, letter),
              all(line.drive == letter for line in lines[1:]),
              str(sorted({line.drive for line in lines})))


def start_together(ctx, m, exe, arguments):
    """Runs started at once from one copy of the installer: start() would
    copy it afresh for each, under a run that is already reading it."""
    runs = []
    for args in arguments:
        inst = CommandLineInstaller(m, exe, args)
        m.installers.append(inst)
        ctx.installers.append(inst)
        runs.append(inst)
    return runs


def wait_all(ctx, label, installers, timeout=180):
    deadline = time.monotonic() + timeout
    for inst in installers:
        left = max(1, deadline - time.monotonic())
        try:
            inst.process.wait(left)
        except subprocess.TimeoutExpired:
            inst.kill()
            raise E2EError("%s: a run did not end within %d s" % (label, timeout))
    return [inst.process.returncode for inst in installers]


def hold_drive_lock(m, letter):
    """Another installer's run on `letter`, as far as its lock goes: the
    probe holds the drive's lock, named by the installer's own routine."""
    return ProbeHolder(m, "the drive lock of %s:" % letter, ["hold-drive-lock", letter],
                       "C:\\e2e\\holding-%s" % letter)


# ---- four drives at once ---------------------------------------------------------------

@case("many_drives")
def many_drives(ctx):
    """Four /S runs started together to four drives: each with its own log,
    then all four again into one shared log. All end 0, every drive is
    complete, every log line is whole, and the runs overlapped in time."""
    m = ctx.machine("en", "many-drives")
    letters = ["E", "F", "G", "H"]
    for letter in letters:
        m.map_drive(letter, os.path.join(m.work, "drive-" + letter.lower()))
    os.makedirs(m.host_path("C:\\logs"), exist_ok=True)
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)

    for round_name, log_of in (("own logs", lambda l: "C:\\logs\\%s.log" % l),
                               ("one shared log", lambda l: "C:\\logs\\shared.log")):
        runs = start_together(ctx, m, exe, [["/S", "/D=" + letter, "/LOG=" + log_of(letter)]
                                            for letter in letters])
        codes = wait_all(ctx, round_name, runs)
        ctx.check("four drives, %s: every run exits 0" % round_name, codes == [0] * 4, str(codes))
        for letter in letters:
            verify.check_installed(ctx, "four drives, %s, %s:" % (round_name, letter), m, letter, resources,
                                   display_ok=False, language=0)
        if round_name == "own logs":
            spans = []
            for letter in letters:
                lines = read_log(ctx, "own log of %s:" % letter, m, log_of(letter))
                check_whole_run(ctx, "own log of %s:" % letter, lines, letter)
                if lines:
                    spans.append((lines[0].time, lines[-1].time))
        else:
            lines = read_log(ctx, "shared log", m, log_of("E"))
            runs_by_pid = runs_of(lines)
            ctx.check("shared log: four runs in it", len(runs_by_pid) == 4, "%d runs" % len(runs_by_pid))
            for pid, run_lines in sorted(runs_by_pid.items()):
                letter = run_lines[-1].drive
                check_whole_run(ctx, "shared log, run %s on %s:" % (pid, letter), run_lines, letter)
            spans = [(r[0].time, r[-1].time) for r in runs_by_pid.values()]
        # Side by side, not one after the other: every run began before any ended.
        ctx.check("four drives, %s: the runs went on together" % round_name,
                  len(spans) == 4 and max(s for s, _ in spans) < min(e for _, e in spans),
                  "spans %s" % spans)


# ---- one drive, two runs -----------------------------------------------------------------

@case("one_drive_twice")
def one_drive_twice(ctx):
    """A run holding a drive's lock: /S to that drive exits 3 and writes
    nothing, /S to another drive installs meanwhile. Then two /S started
    together to one drive: one installs, the other exits 3 having written
    nothing; never both 3, never a mixed drive."""
    m = ctx.machine("en", "one-drive-twice")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    m.map_drive("F", os.path.join(m.work, "drive-f"))
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    holder = hold_drive_lock(m, "E")
    try:
        silent(ctx, m, "/S to a held drive", ["/S", "/D=E", "/LOG=C:\\held.log"], 3)
        ctx.check("/S to a held drive: nothing written on E:", not drive_entries(m, "E"),
                  str(sorted(drive_entries(m, "E"))))
        lines = read_log(ctx, "held drive", m, "C:\\held.log")
        expect_lines(ctx, "held drive", lines, [r"^start: ", r"^drive E: is being installed by another installer$",
                                                r"^result: exit code 3, another installer is installing"])
        ctx.check("held drive: three lines, nothing about files", len(lines) == 3, str([l.text for l in lines]))
        silent(ctx, m, "/S to another drive meanwhile", ["/S", "/D=F"], 0)
        verify.check_installed(ctx, "/S to another drive meanwhile", m, "F", resources, display_ok=False,
                               language=0)
    finally:
        holder.release()

    # A race: the second run may start after the first has ended (both 0),
    # so it is run until one run finds the drive busy.
    outcomes = []
    for attempt in range(6):
        logs = ["C:\\race-%d-%d.log" % (attempt, i) for i in range(2)]
        runs = start_together(ctx, m, exe, [["/S", "/D=E", "/LOG=" + log] for log in logs])
        codes = wait_all(ctx, "two runs to one drive", runs)
        outcomes.append(codes)
        ctx.check("two runs to one drive, attempt %d: one installs, the other installs too or exits 3"
                  % attempt, sorted(codes) in ([0, 0], [0, 3]), str(codes))
        verify.check_installed(ctx, "two runs to one drive, attempt %d" % attempt, m, "E", resources,
                               display_ok=False, language=0)
        if 3 in codes:
            busy = read_log(ctx, "the run that found the drive busy", m, logs[codes.index(3)])
            ctx.check("two runs to one drive: the busy run wrote no file",
                      count(busy, r"^(wrote|settings|link|commit|roll-back)") == 0 and
                      count(busy, r"is being installed by another installer") == 1,
                      str([line.text for line in busy]))
            winner = read_log(ctx, "the run that installed", m, logs[codes.index(0)])
            expect_lines(ctx, "the run that installed", winner, [r"^commit: ", r"^result: exit code 0"])
            break
    ctx.check("two runs to one drive: one of them found the drive busy",
              any(3 in codes for codes in outcomes), str(outcomes))


# ---- the wizard beside unattended runs -------------------------------------------------

@case("wizard_beside_silent")
def wizard_beside_silent(ctx):
    """A wizard waiting on page 0 does not keep /S from another drive; both
    finish. Then a wizard whose final step meets a drive that another run
    holds: the message, page 3 stays, and Agree/Install works once the
    drive is free."""
    m = ctx.machine("en", "wizard-beside-silent")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    m.map_drive("F", os.path.join(m.work, "drive-f"))
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    inst = start(ctx, m, ["/LOG=C:\\wizard.log"])
    run = Walk(ctx, m, inst, "wizard-beside-silent")
    w = run.start()
    # From a copy of its own: the wizard runs from C:\Setup's, which every
    # start() copies afresh.
    other = "C:\\Other\\TolvoUsbSetup.exe"
    m.put_file(other, open(ctx.exe, "rb").read())
    unattended = CommandLineInstaller(m, other, ["/S", "/D=F"])
    m.installers.append(unattended)
    ctx.installers.append(unattended)
    code = unattended.wait_exit(60)
    ctx.check("/S to F: while a wizard waits on page 0: exit code 0", code == 0, "exit code %d" % code)
    verify.check_installed(ctx, "/S beside a wizard", m, "F", resources, display_ok=False, language=0)
    ctx.check("the wizard still waits on page 0", inst.find("Tolvoran Chinese Input Engine Installer") is not None)

    holder = hold_drive_lock(m, "E")
    try:
        w = run.to_page1("e")
        w = run.to_page2(w)
        w = run.to_page3(w)
        run.install(w)
        msg = run.expect_message(BUSY_MESSAGE, "drive-busy")
        run.answer(msg, 1)
        w = run.wait_page(3)
        ctx.check("drive busy: Agree/Install, Back and Cancel are there again",
                  {1001, 3, 2} <= visible_ids(w), "visible %s" % sorted(visible_ids(w)))
        ctx.check("drive busy: nothing written on E:", not drive_entries(m, "E"),
                  str(sorted(drive_entries(m, "E"))))
    finally:
        holder.release()
    w = run.wait_page(3)
    clicked = run.install(w)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "after-busy-success")
    run.finish(msg)
    verify.check_installed(ctx, "wizard after the drive was free", m, "E", resources, display_ok=True,
                           language=0)
    lines = read_log(ctx, "wizard log", m, "C:\\wizard.log")
    expect_lines(ctx, "wizard log", lines,
                 [r"^start: TolvoUsbSetup .*command line: /LOG=C:\\wizard\.log$",
                  r"^check: installer integrity ok",
                  r"^drive E: is being installed by another installer$",
                  r"^drive E:\\ file system ",
                  r"^check: space ",
                  r"^commit: ",
                  r"^wizard: installed$",
                  r"^result: exit code 0, the wizard ended$"])


# ---- the log of each kind of run -------------------------------------------------------

def flip_first_payload_byte(m, exe, resources):
    """A damaged download: one byte of row 1's stored resource differs."""
    resource = catalogue.CATALOGUE[0].resource
    data = bytearray(resources[resource])
    data[len(data) // 2] ^= 0x01
    m.put_file("C:\\e2e\\damaged.bin", bytes(data))
    m.probe("resource-set", exe, str(resource), "C:\\e2e\\damaged.bin")
    return resource


@case("log_table")
def log_table(ctx):
    """/S runs that end in every way the log must tell, against the lines
    their logs must hold and the lines they must not."""
    m = ctx.machine("en", "log-table")
    for letter in "EFGHI":
        m.map_drive(letter, os.path.join(m.work, "drive-" + letter.lower()))
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    nothing_written = r"^(wrote|settings|link|commit) "

    # Success onto a fresh drive.
    silent(ctx, m, "log: success", ["/S", "/D=E", "/L=2", "/LOG=C:\\success.log"], 0)
    lines = read_log(ctx, "log: success", m, "C:\\success.log")
    check_whole_run(ctx, "log: success", lines, "E")
    expect_lines(ctx, "log: success", lines, [r"ForceLanguage=2$"])

    # A log that cannot be opened: exit 2 before anything is written; the
    # wizard says so first, as it shows the usage.
    silent(ctx, m, "log: unwritable log path", ["/S", "/D=F", "/LOG=C:\\no such folder\\f.log"], 2)
    ctx.check("log: unwritable log path: nothing written on F:", not drive_entries(m, "F"))
    inst = start(ctx, m, ["/D=F", "/LOG=C:\\no such folder\\w.log"])
    run = Walk(ctx, m, inst, "log-refused")
    run.expect_message(LOG_REFUSED_MESSAGE, "log-refused")
    ctx.check("log: unwritable log path, wizard: no wizard opens",
              inst.find("Tolvoran Chinese Input Engine Installer", busy_ok=True) is None)
    inst.key("Return")
    code = inst.wait_exit(30)
    ctx.check("log: unwritable log path, wizard: exit code 2 after OK", code == 2, "exit code %d" % code)
    ctx.check("log: unwritable log path: nothing written on F: by the wizard", not drive_entries(m, "F"))
    ctx.check("log: unwritable log path: no folder made for it",
              not os.path.exists(m.host_path("C:\\no such folder")))

    # A suite file held open on a reinstall: nothing written, the file named.
    silent(ctx, m, "log: in use, the suite", ["/S", "/D=G"], 0)
    let_go = hold(m, "G:\\TolvoUsb\\TVO.exe", "log-in-use")
    try:
        code = silent(ctx, m, "log: file in use", ["/S", "/D=G", "/LOG=C:\\in-use.log"], 6)
    finally:
        let_go()
    lines = read_log(ctx, "log: file in use", m, "C:\\in-use.log")
    expect_lines(ctx, "log: file in use", lines, [r"^drive G:\\ file system ",
                                                  r"^check failed: TVO\.exe is in use by another program$",
                                                  r"^result: exit code 6, a suite file is in use$"])
    ctx.check("log: file in use: no file written", count(lines, nothing_written) == 0)

    # A drive pulled while the files are written: the refused write with the
    # system's text and number, the roll-back, exit 1.
    link = os.path.join(m.prefix, "dosdevices", "h:")
    first = os.path.join(m.drives["H"], "TolvoUsb", "pykeys.dic")
    pulled, pull_when_writing = drive_puller(link, first)
    silent(ctx, m, "log: write refused (drive pulled)", ["/S", "/D=H", "/LOG=C:\\pulled.log"], 1,
           during=pull_when_writing)
    if ctx.check("log: write refused: the drive was pulled during the writes", bool(pulled)):
        lines = read_log(ctx, "log: write refused", m, "C:\\pulled.log")
        # The drive goes as the first file appears, so that file may not have
        # been written whole: the failure names a file of the suite.
        expect_lines(ctx, "log: write refused", lines,
                     [r"^check: space ",
                      r"^failed: H:\\TolvoUsb\\\S.*: \S.* \(error \d+\)$",
                      r"^roll-back not finished: the drive refused part of it, so the old suite is not "
                      r"whole; the journal stays", r"^result: exit code 1, the installation failed$"])
        ctx.check("log: write refused: no commit", count(lines, r"^commit") == 0)
        ctx.check("log: write refused: it never says the old suite is back",
                  count(lines, r"back as it was") == 0)

    # Not enough space: a small drive (a tmpfs, root only).
    if os.geteuid() == 0:
        small = os.path.join(m.work, "small")
        os.makedirs(small, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not mounted:
            print("log: not enough space: skipped, a small tmpfs cannot be mounted here")
        else:
            try:
                m.map_drive("J", small)
                silent(ctx, m, "log: not enough space", ["/S", "/D=J", "/LOG=C:\\space.log"], 5)
                lines = read_log(ctx, "log: not enough space", m, "C:\\space.log")
                expect_lines(ctx, "log: not enough space", lines,
                             [r"^drive J:\\ file system \S+, serial .*, free \d+ bytes of \d+$",
                              r"^check failed: not enough space, \d+ bytes needed, \d+ bytes free$",
                              r"^result: exit code 5, not enough space on the drive$"])
                ctx.check("log: not enough space: no file written", count(lines, nothing_written) == 0)
            finally:
                unmount(small)
    else:
        print("log: not enough space: skipped, mounting a small drive needs root")

    # A damaged installer: exit 4 before any change, the resource named.
    # Its own folder: every other run puts a fresh copy into C:\Setup.
    damaged = "C:\\Damaged\\TolvoUsbSetup.exe"
    m.put_file(damaged, open(ctx.exe, "rb").read())
    resource = flip_first_payload_byte(m, damaged, resources)
    inst = CommandLineInstaller(m, damaged, ["/S", "/D=I", "/LOG=C:\\damaged.log"])
    m.installers.append(inst)
    ctx.installers.append(inst)
    code = inst.wait_exit(60)
    ctx.check("log: damaged installer: exit code 4", code == 4, "exit code %d" % code)
    ctx.check("log: damaged installer: nothing written on I:", not drive_entries(m, "I"))
    lines = read_log(ctx, "log: damaged installer", m, "C:\\damaged.log")
    expect_lines(ctx, "log: damaged installer", lines,
                 [r"^start: ", r"^check failed: the installer is damaged, resource %d differs" % resource,
                  r"^result: exit code 4, the installer is damaged$"])
    ctx.check("log: damaged installer: no file written", count(lines, nothing_written) == 0)


# ---- the README's batch file ---------------------------------------------------------

def readme_batch_file():
    """The batch file of the README's "Preparing many drives" section."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Preparing many drives"):]
    start_at = section.index("```bat\n") + len("```bat\n")
    return section[start_at:section.index("```", start_at)]


@case("readme_batch")
def readme_batch(ctx):
    """The README's batch file, run by Wine's cmd on four drives and an
    unmapped one: one line per drive with its exit code and its log's last
    line, every mapped drive complete."""
    m = ctx.machine("en", "readme-batch")
    letters = ["E", "F", "G", "H"]
    for letter in letters:
        m.map_drive(letter, os.path.join(m.work, "drive-" + letter.lower()))
    unmapped = "K"
    exe = m.install_exe(ctx.exe)
    resources = m.resources(exe)
    m.put_file("C:\\Prep\\prepare.bat", readme_batch_file().replace("\n", "\r\n").encode("ascii"))
    m.put_file("C:\\Prep\\TolvoUsbSetup.exe", open(ctx.exe, "rb").read())
    result = subprocess.run(["wine", "cmd", "/c", "C:\\Prep\\prepare.bat"] + letters + [unmapped], env=m.env,
                            cwd=m.host_path("C:\\Prep"), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=300)
    output = [line.strip() for line in result.stdout.decode("utf-8", "replace").splitlines() if line.strip()]
    for letter, code, meaning in [(l, 0, "installed") for l in letters] + [(unmapped, 2, "bad arguments")]:
        pattern = (r"^%s: exit code %d   \S+ \S+ %s: \[\d+\] result: exit code %d, %s" %
                   (letter, code, letter, code, meaning))
        ctx.check("README batch: %s: exit code %d and the log's last line" % (letter, code),
                  any(re.match(pattern, line) for line in output), "output: %r" % output)
    ctx.check("README batch: one line per drive and nothing else", len(output) == len(letters) + 1,
              "output: %r" % output)
    for letter in letters:
        verify.check_installed(ctx, "README batch, %s:" % letter, m, letter, resources, display_ok=False,
                               language=1)


@case("readme_batch_dying_run")
def readme_batch_dying_run(ctx):
    """The README's batch file with a stand-in installer whose runs die
    before they write a log line: one crashes (an access violation), one
    exits 7. The batch ends and reports each drive with its run's own exit
    code and no log line."""
    stand_in = os.environ.get("TOLVO_DYING_RUN")
    if not stand_in or not os.path.isfile(stand_in):
        raise E2EError("TOLVO_DYING_RUN does not name the built stand-in: %r" % stand_in)
    m = ctx.machine("en", "readme-batch-dying")
    letters = ["E", "F"]
    for letter in letters:
        m.map_drive(letter, os.path.join(m.work, "drive-" + letter.lower()))
    # Without a debugger a crashed process ends with its exception code, as
    # on Windows once the crash report is closed; Wine's would hold it.
    m.env["WINEDLLOVERRIDES"] = m.env["WINEDLLOVERRIDES"] + ";winedbg.exe=d"
    m.put_file("C:\\Prep\\prepare.bat", readme_batch_file().replace("\n", "\r\n").encode("ascii"))
    m.put_file("C:\\Prep\\TolvoUsbSetup.exe", open(stand_in, "rb").read())
    try:
        result = subprocess.run(["wine", "cmd", "/c", "C:\\Prep\\prepare.bat"] + letters, env=m.env,
                                cwd=m.host_path("C:\\Prep"), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        raise E2EError("README batch with dying runs: the batch did not end within 120 s")
    output = [line.strip() for line in result.stdout.decode("utf-8", "replace").splitlines() if line.strip()]
    # 0xC0000005 as cmd prints an exit code: a signed 32-bit number.
    for letter, code in (("E", -1073741819), ("F", 7)):
        pattern = r"^%s: exit code %d   \(no log line\)$" % (letter, code)
        ctx.check("README batch with dying runs: %s: exit code %d, no log line" % (letter, code),
                  any(re.match(pattern, line) for line in output), "output: %r" % output)
    ctx.check("README batch with dying runs: one line per drive and nothing else",
              len(output) == len(letters), "output: %r" % output)
    for letter in letters:
        ctx.check("README batch with dying runs: nothing written on %s:" % letter, not drive_entries(m, letter),
                  str(sorted(drive_entries(m, letter))))
