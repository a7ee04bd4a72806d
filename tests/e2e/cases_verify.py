"""What the stick holds: the read-back after the writes on drives that
accept every write and keep other bytes (a FUSE drive, bench/slowdrive.py,
that changes one file's first byte, or keeps only the first bytes of all
that is written), /VERIFY over a suite with every kind of fault, and the
repair of one file on a drive with little room."""

import os
import socket
import subprocess
import time
import zlib

import catalogue
import walk
from cases import case, mount, quick_install, unmount
from cases_many import expect_lines, read_log
from cases_silent import silent
from cases_write_refused import hold
from machine import E2EError, wait_until
from walk import Walk

HERE = os.path.dirname(os.path.abspath(__file__))
SLOWDRIVE = os.path.join(HERE, "..", "..", "bench", "slowdrive.py")
TVO = catalogue.row(109)             # TVO.exe, read-only
SORT = catalogue.row(4)              # sort.dic, hidden
SETTINGS = "chipadui.ini"
SETTINGS_ROW = catalogue.row(7)
PHRASES, INDEX, INITIALS = "CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"
KIB = 1024


def journal_of(bodies):
    """A journal of this version that proves itself: the header, each line
    with its CRC-32, the end line with the count and the CRC of all before."""
    text = b"TolvoUsbSetup journal 3\r\n"
    for body in bodies:
        text += b"%08x %s\r\n" % (zlib.crc32(body), body)
    return text + b"END %d %08x\r\n" % (len(bodies), zlib.crc32(text))


def overwrite(path, offset, change):
    """Changes the bytes of an installed file from the host at `offset`
    (change(old) gives the new ones), its mode as it was."""
    mode = os.stat(path).st_mode
    os.chmod(path, mode | 0o200)
    with open(path, "r+b") as f:
        f.seek(offset)
        old = f.read(len(change(b"?")))
        f.seek(offset)
        f.write(change(old))
    os.chmod(path, mode)


def first_fitting(forms, limit, letter, name, size=len):
    for form in forms[:-1]:
        text = form % (letter, name)
        if size(text) <= limit:
            return text
    return forms[-1] % letter


def unreliable_message(letter, name):
    """The message, each line in the longest form that the dialog shows
    whole (79 bytes of the Chinese line, 127 characters of the English)."""
    chinese = first_fitting(["%s盘没有存好写入的内容(%s)，可能有故障或实际容量不足。请换一个盘再试。",
                             "%s盘没存好写入的(%s)，可能有故障或容量不足。请换盘再试。",
                             "%s盘没有存好写入的内容，可能有故障或实际容量不足。请换一个盘再试。"],
                            79, letter, name, lambda text: len(text.encode("gbk")))
    english = first_fitting(["Drive %s: did not keep what was written (%s). The drive may be faulty or smaller "
                             "than it claims. Please try another drive.",
                             "Drive %s: did not keep what was written (%s). It may be faulty or smaller than it "
                             "claims. Please try another drive.",
                             "Drive %s: did not keep what was written. It may be faulty or smaller than it "
                             "claims. Please try another drive."], 127, letter, name)
    return chinese, english


# ---- a drive that lies -------------------------------------------------------------

class LyingDrive:
    """bench/slowdrive.py over `backing`, mounted at `mountpoint` with every
    read sent to it (direct_io), at no cost in time; `lies` are its options."""

    def __init__(self, ctx, backing, mountpoint, lies):
        if os.geteuid() != 0:
            ctx.skip("a FUSE drive needs root")
        if not os.path.exists("/dev/fuse"):
            ctx.skip("FUSE is not usable here (/dev/fuse is missing)")
        if subprocess.run(["/usr/bin/python3", "-c", "import fusepy"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            ctx.skip("python3-fusepy is missing (scripts/setup.sh installs it)")
        os.makedirs(backing, exist_ok=True)
        os.makedirs(mountpoint, exist_ok=True)
        self.mountpoint = mountpoint
        self.control = mountpoint + ".control"
        self.log = open(mountpoint + ".log", "wb")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SLOWDRIVE, backing, mountpoint, self.control,
             "--mib-per-s", "100000", "--latency-ms", "0", "--direct-io"] + list(lies),
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_until("the FUSE drive to be mounted", lambda: os.path.ismount(mountpoint) or
                   self.process.poll() is not None, 20)
        if not os.path.ismount(mountpoint):
            raise E2EError("the FUSE drive did not mount: %s" % open(mountpoint + ".log", "rb").read())

    def tell(self, command):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.control)
            s.sendall(command.encode() + b"\n")
            return s.recv(65536)

    def stop(self):
        if self.process.poll() is None:
            subprocess.run(["fusermount3", "-u", self.mountpoint], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            unmount(self.mountpoint)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def lying_run(ctx, name, lies):
    m = ctx.machine("en", name)
    drive = LyingDrive(ctx, os.path.join(m.work, "backing-e"), os.path.join(m.work, "drive-e"), lies)
    m.map_drive("E", drive.mountpoint)
    return m, drive


def sound_suite(ctx, m, drive, label):
    """An older suite on the drive while it tells the truth: this
    installer's with another language and TVO.exe of other bytes, so that
    the reinstall writes TVO.exe anew. Returns the drive's state."""
    drive.tell("honest")
    silent(ctx, m, "%s: the old suite" % label, ["/S", "/D=E", "/L=1"], 0)
    overwrite(os.path.join(drive.mountpoint, "TolvoUsb", TVO.name), 200, lambda old: b"older")
    walk.seed_word_base(drive.mountpoint)
    before = walk.snapshot(drive.mountpoint)
    drive.tell("lie")
    return before


def check_drive(ctx, label, drive, before):
    after = walk.snapshot(drive.mountpoint)
    if before is None:
        ctx.check("%s: nothing is left on the fresh drive" % label, not after, str(sorted(after)[:8]))
    else:
        changed = ["%s: %r -> %r" % (rel, before.get(rel), after.get(rel))
                   for rel in sorted(set(before) | set(after)) if before.get(rel) != after.get(rel)]
        ctx.check("%s: the old suite is on the drive as it was, every file's bytes and bits" % label,
                  after == before, "; ".join(changed[:4]))


def silent_unreliable(ctx, m, drive, label, before, name, offset_pattern):
    """/S onto the lying drive: exit 7, the log naming the file (`name`, or
    any when None) and where it differs, and the drive as `before`."""
    log = "C:\\%s.log" % label.replace(" ", "-").replace(",", "")
    silent(ctx, m, label, ["/S", "/D=E", "/L=2", "/LOG=" + log], 7)
    lines = read_log(ctx, label, m, log)
    named = name.replace(".", r"\.") if name else r"[^\\]+"
    expect_lines(ctx, label, lines, [
        r"^read-back failed: E:\\.*\\%s did not keep what was written: .*%s" % (named, offset_pattern),
        r"^roll-back: the new files are removed, the old suite is back as it was$",
        r"^result: exit code 7, the drive did not keep what was written$"])
    check_drive(ctx, label, drive, before)
    return lines


def wizard_unreliable(ctx, m, drive, label, before, name):
    inst = m.start_installer(m.install_exe(ctx.exe))
    run = Walk(ctx, m, inst, label.replace(" ", "-").replace(",", ""))
    quick_install(ctx, run)
    if before is not None:
        # The old suite's word base is trained: the question comes first, and No keeps it.
        question = run.expect_message(walk.WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
        run.answer(question, 7)
    message = run.expect_message(unreliable_message("E", name), "unreliable-drive", timeout=120)
    run.finish(message, 0)
    check_drive(ctx, label, drive, before)


@case("readback_changed_file")
def readback_changed_file(ctx):
    """A drive that keeps TVO.exe with its first byte changed: no install
    may call itself done there, and the drive is left as it was."""
    m, drive = lying_run(ctx, "readback-changed", ["--other-bytes", TVO.name])
    try:
        changed_file_runs(ctx, m, drive)
    finally:
        drive.stop()


def changed_file_runs(ctx, m, drive):
    silent_unreliable(ctx, m, drive, "changed file fresh", None, TVO.name,
                      r"its \d+ bytes first differ at offset 0$")
    wizard_unreliable(ctx, m, drive, "changed file fresh, wizard", None, TVO.name)
    before = sound_suite(ctx, m, drive, "changed file reinstall")
    silent_unreliable(ctx, m, drive, "changed file reinstall", before, TVO.name,
                      r"its \d+ bytes first differ at offset 0$")
    wizard_unreliable(ctx, m, drive, "changed file reinstall, wizard", before, TVO.name)
    # Told the truth, the same drive takes the suite, and /VERIFY agrees.
    drive.tell("honest")
    silent(ctx, m, "changed file: an honest drive", ["/S", "/D=E"], 0)
    silent(ctx, m, "changed file: /VERIFY after it", ["/VERIFY", "/D=E"], 0)


@case("readback_small_stick")
def readback_small_stick(ctx):
    """A counterfeit stick that keeps only the first 600 KiB of what is
    written, and drops the rest without an error."""
    m, drive = lying_run(ctx, "readback-small", ["--keep-bytes", str(600 * KIB)])
    try:
        small_stick_runs(ctx, m, drive)
    finally:
        drive.stop()


def small_stick_runs(ctx, m, drive):
    lines = silent_unreliable(ctx, m, drive, "small stick fresh", None, None, r"at offset \d+$")
    failed = [line.text for line in lines if line.text.startswith("read-back failed: ")]
    wrote = [line.text for line in lines if line.text.startswith("wrote ")]
    ctx.check("small stick fresh: every file was written before the read-back", len(wrote) >= 100,
              "%d files written" % len(wrote))
    name = failed[0].split(" did not keep")[0].rsplit("\\", 1)[-1] if failed else "?"
    # The drive has taken its 600 KiB: from now on the first file written
    # is the first one it does not keep.
    wizard_unreliable(ctx, m, drive, "small stick fresh, wizard", None, catalogue.row(1).name)
    before = sound_suite(ctx, m, drive, "small stick reinstall")
    silent_unreliable(ctx, m, drive, "small stick reinstall", before, None, r"at offset \d+$")
    # Rows 1 and 2 go aside and are written anew on every reinstall: the
    # first of them is the first file the full stick does not keep.
    wizard_unreliable(ctx, m, drive, "small stick reinstall, wizard", before, catalogue.row(1).name)
    ctx.check("small stick: the fresh run's log names a file that was written", name != "?", name)


# ---- /VERIFY -----------------------------------------------------------------------

def verify(ctx, m, label, expect, snapshot_folder):
    log = "C:\\verify-%s.log" % label.replace(" ", "-").replace(",", "").replace("/", "")
    before = walk.snapshot(snapshot_folder)
    silent(ctx, m, "/VERIFY: " + label, ["/VERIFY", "/D=E", "/LOG=" + log], expect)
    after = walk.snapshot(snapshot_folder)
    ctx.check("/VERIFY: %s: the drive is unchanged" % label, after == before,
              walk.describe_difference(before, after))
    return read_log(ctx, "/VERIFY: " + label, m, log)


def summary_pattern(damaged):
    return r"^verify: \d+ files of the suite checked past the system's cache: \d+ whole, \d+ changed by the user, %d missing or different$" % damaged


def set_bits(m, row, bits):
    m.probe("set-attributes", row.drive_path("E"), "%x" % bits)


@case("verify_suite")
def verify_suite(ctx):
    m = ctx.machine("en", "verify-suite")
    folder = m.map_drive("E", os.path.join(m.work, "drive-e"))
    silent(ctx, m, "the suite", ["/S", "/D=E", "/L=1"], 0)

    lines = verify(ctx, m, "intact", 0, folder)
    expect_lines(ctx, "/VERIFY intact", lines, [
        r"^verify: E:\\TolvoUsb\\chipadui\.ini holds the user's settings",
        summary_pattern(0), r"^result: exit code 0, the suite is whole$"])

    overwrite(os.path.join(folder, "TolvoUsb", TVO.name), 1000, lambda old: bytes([old[0] ^ 0x01]))
    lines = verify(ctx, m, "one file changed", 8, folder)
    expect_lines(ctx, "/VERIFY one file changed", lines, [
        r"^verify: differs: E:\\TolvoUsb\\TVO\.exe, other bytes than its row's \d+, the first byte that "
        r"differs is at offset 1000$",
        summary_pattern(1), r"^result: exit code 8, the suite on the drive is not whole$"])

    sort = os.path.join(folder, "TolvoUsb", SORT.name)
    os.rename(sort, sort + ".moved")
    lines = verify(ctx, m, "one file missing", 8, folder)
    expect_lines(ctx, "/VERIFY one file missing", lines, [
        r"^verify: missing: E:\\TolvoUsb\\sort\.dic$", r"^verify: differs: E:\\TolvoUsb\\TVO\.exe",
        summary_pattern(2)])
    os.rename(sort + ".moved", sort)

    # A system bit on a file that holds its row's bytes.
    set_bits(m, SORT, SORT.attributes() | 4)
    lines = verify(ctx, m, "other bits", 8, folder)
    expect_lines(ctx, "/VERIFY other bits", lines, [
        r"^verify: differs: E:\\TolvoUsb\\sort\.dic, its row's bytes, bits HS where its row gives H$",
        summary_pattern(2)])

    # The repair: the installer again writes TVO.exe, keeps sort.dic and
    # gives it exactly a new file's bits; then the check finds it whole.
    silent(ctx, m, "the repair", ["/S", "/D=E", "/L=1", "/LOG=C:\\repair.log"], 0)
    repair = read_log(ctx, "the repair", m, "C:\\repair.log")
    expect_lines(ctx, "the repair", repair, [r"^kept E:\\TolvoUsb\\sort\.dic, ", r"^wrote E:\\TolvoUsb\\TVO\.exe, ",
                                             r"^read-back: \d+ files, \d+ bytes read from the drive past"])
    ctx.check("the repair: sort.dic has its row's bits again, the system bit cleared",
              m.tree("E:\\TolvoUsb")["sort.dic"][0] & 0x7 == SORT.attributes(),
              "attributes %x" % m.tree("E:\\TolvoUsb")["sort.dic"][0])
    verify(ctx, m, "after the repair", 0, folder)

    # A word base the user has trained is the user's, not damage.
    walk.seed_word_base(folder)
    lines = verify(ctx, m, "trained word base", 0, folder)
    expect_lines(ctx, "/VERIFY trained word base", lines, [
        r"^verify: E:\\TolvoUsb\\CiZuFlat\.igb is part of the word base the user has trained$",
        summary_pattern(0)])

    # A journal left over: the line says what the next run will really do,
    # judged as the replay judges it, and the check changes nothing.
    journal = os.path.join(folder, "TolvoUsb", "TolvoUsbSetup.journal")
    for label, text, line in [
            ("a journal that proves itself over files of this installer",
             journal_of([b"N TolvoUsb\\ZiPartsStd.dat"]),
             r"^verify: an install onto this drive was cut short \(its journal is in E:\\TolvoUsb\); the next run "
             r"of the installer puts the old suite back$"),
            ("a damaged journal", b"TolvoUsbSetup journal\r\n",
             r"^verify: an earlier install onto this drive left what cannot be trusted in E:\\TolvoUsb \(its journal "
             r"is damaged\); the next run of the installer undoes nothing of it and keeps it in a dated folder$"),
            ("a journal naming the trained index as new", journal_of([b"N TolvoUsb\\pycizudic.idx"]),
             r"^verify: an earlier install onto this drive left what cannot be trusted in E:\\TolvoUsb \(the files "
             r"its journal names are not those this installer left there: E:\\TolvoUsb\\pycizudic\.idx\); the "
             r"next run of the installer undoes nothing of it and keeps it in a dated folder, with the word base "
             r"that is in place$"),
            ("a journal cut short before its first change", journal_of([b"N TolvoUsb\\ZiPartsStd.dat"])[:40],
             r"^verify: an install onto this drive was cut short \(its journal is in E:\\TolvoUsb\); the next run "
             r"of the installer removes the journal: nothing had been changed$")]:
        with open(journal, "wb") as f:
            f.write(text)
        lines = verify(ctx, m, label, 8, folder)
        expect_lines(ctx, "/VERIFY, %s" % label, lines, [line, summary_pattern(0),
                                                         r"^result: exit code 8, the suite on the drive is not whole$"])
        os.remove(journal)

    # Switches of the install have no place in the check; a drive is needed.
    for args in (["/VERIFY"], ["/VERIFY", "/D=E", "/S"], ["/VERIFY", "/D=E", "/L=1"], ["/VERIFY", "/VERIFY", "/D=E"]):
        silent(ctx, m, " ".join(args), args, 2)
    # No suite at all.
    m.map_drive("F", os.path.join(m.work, "drive-f"))
    silent(ctx, m, "/VERIFY of an empty drive", ["/VERIFY", "/D=F"], 8)


@case("verify_repair_small_drive")
def verify_repair_small_drive(ctx):
    """One file of the suite damaged on a drive with room for far less than
    the suite: the repair writes only what differs, so it fits."""
    if os.geteuid() != 0:
        ctx.skip("mounting a small tmpfs needs root")
    m = ctx.machine("en", "verify-small")
    staged = m.map_drive("E", os.path.join(m.work, "staged"))
    silent(ctx, m, "the suite, staged", ["/S", "/D=E", "/L=1"], 0)
    used = sum(os.path.getsize(os.path.join(root, name)) + 4 * KIB
               for root, _, files in os.walk(staged) for name in files)
    drive = os.path.join(m.work, "drive-e")
    os.makedirs(drive)
    # The suite and 1 MiB more: a fresh install's worth is not free.
    mount(ctx, "-t", "tmpfs", "-o", "size=%dk" % (used // KIB + 1024), "tmpfs", drive)
    try:
        repair_on_small_drive(ctx, m, staged, drive, used)
    finally:
        unmount(drive)


def repair_on_small_drive(ctx, m, staged, drive, used):
    subprocess.run(["cp", "-a", staged + "/.", drive + "/"], check=True)
    m.map_drive("E", drive)
    overwrite(os.path.join(drive, "TolvoUsb", TVO.name), 0, lambda old: b"X")
    free = os.statvfs(drive).f_bavail * os.statvfs(drive).f_frsize
    ctx.check("small drive: less free than the suite takes", free < used, "%d free, %d used" % (free, used))
    verify(ctx, m, "small drive, damaged", 8, drive)
    silent(ctx, m, "small drive: the repair", ["/S", "/D=E", "/L=1", "/LOG=C:\\small.log"], 0)
    lines = read_log(ctx, "small drive: the repair", m, "C:\\small.log")
    expect_lines(ctx, "small drive: the repair", lines, [
        r"^check: space \d+ bytes needed, \d+ bytes free", r"^wrote E:\\TolvoUsb\\TVO\.exe, ",
        r"^result: exit code 0, installed$"])
    verify(ctx, m, "small drive, repaired", 0, drive)


# ---- /VERIFY: what is no longer the user's -------------------------------------------

def rewrite(path, data):
    """Gives an installed file other bytes from the host, in place: its
    mode and DOS attributes stay."""
    mode = os.stat(path).st_mode
    os.chmod(path, mode | 0o200)
    with open(path, "r+b") as f:
        f.truncate(0)
        f.write(data)
    os.chmod(path, mode)


def without_lines(data, *keys):
    return b"".join(line for line in data.splitlines(True) if not any(line.startswith(k) for k in keys))


def damage_cases(m, folder):
    """(label, trained word base first, plant, the lines the log must hold,
    files counted as damaged). `plant(path_of)` returns what puts it back."""
    def rewritten(name, change):
        def plant(path_of):
            old = open(path_of(name), "rb").read()
            rewrite(path_of(name), change(old))
            return lambda: rewrite(path_of(name), old)
        return plant

    def removed(name):
        def plant(path_of):
            os.rename(path_of(name), path_of(name) + ".moved")
            return lambda: os.rename(path_of(name) + ".moved", path_of(name))
        return plant

    def folder_instead(name):
        def plant(path_of):
            os.rename(path_of(name), path_of(name) + ".moved")
            os.mkdir(path_of(name))

            def undo():
                os.rmdir(path_of(name))
                os.rename(path_of(name) + ".moved", path_of(name))
            return undo
        return plant

    def held(name):
        # Markers of its own: a hold's ready marker stays once it is let go.
        return lambda path_of: hold(m, "E:\\TolvoUsb\\" + name, "verify-held-" + name)

    def named(name):
        return r"E:\\TolvoUsb\\" + name.replace(".", r"\.")

    untrained = r"^verify: the word base is no trained one, so its files of other bytes are damage: %s %s$"
    no_answers = (r"^verify: differs: %s lacks the answers the installer writes: no %s in its \[Config\] "
                  r"section$")
    return [
        ("word base emptied", True, rewritten(PHRASES, lambda old: b""),
         [r"^verify: empty: %s, 0 bytes where its row has \d+$" % named(PHRASES),
          r"^verify: differs: %s, " % named(INDEX), untrained % (named(PHRASES), "is empty")], 3),
        ("word base, one file missing", True, removed(INITIALS),
         [r"^verify: differs: %s, " % named(PHRASES), r"^verify: missing: %s$" % named(INITIALS),
          untrained % (named(INITIALS), "is missing")], 3),
        ("word base, one file held open", True, held(INITIALS),
         [r"^verify: differs: %s, " % named(PHRASES), r"^verify: cannot be read: %s: .*\(error 32\)$" % named(INITIALS),
          untrained % (named(INITIALS), "cannot be read")], 3),
        ("word base, its index unmarked", True, rewritten(INDEX, lambda old: bytes([old[0] & 0x7f]) + old[1:]),
         [r"^verify: differs: %s, .*, the first byte that differs is at offset 0$" % named(INDEX),
          untrained % (named(INDEX), "begins with a byte without the high bit that marks a trained index")], 3),
        # The payload's own index carries the mark: a cut of it passes for trained by its first byte.
        ("word base cut", False, rewritten(INDEX, lambda old: old[:min(655360, len(old) // 2)]),
         [r"^verify: cut short: %s, its \d+ bytes are the start of its row's \d+$" % named(INDEX)], 1),
        ("chipadui.ini empty", False, rewritten(SETTINGS, lambda old: b""),
         [r"^verify: empty: %s, 0 bytes where its row has \d+$" % named(SETTINGS)], 1),
        ("chipadui.ini held open", False, held(SETTINGS),
         [r"^verify: cannot be read: %s" % named(SETTINGS)], 1),
        ("chipadui.ini a folder", False, folder_instead(SETTINGS),
         [r"^verify: missing: %s \(a folder is in its place\)$" % named(SETTINGS)], 1),
        ("chipadui.ini without its keys", False,
         rewritten(SETTINGS, lambda old: without_lines(old, b"UseBmpFont=", b"ForceLanguage=")),
         [no_answers % (named(SETTINGS), "UseBmpFont and no ForceLanguage")], 1),
        ("chipadui.ini without the language", False,
         rewritten(SETTINGS, lambda old: without_lines(old, b"ForceLanguage=")),
         [no_answers % (named(SETTINGS), "ForceLanguage")], 1),
    ]


@case("verify_damage")
def verify_damage(ctx):
    """A word base or settings file that can no longer be the user's:
    emptied, cut, missing a member, unmarked, unreadable, without the
    answers. Each is damage (exit 8) with a line naming the file; put back,
    the suite is whole again. An unmapped letter is no drive (exit 2)."""
    m = ctx.machine("en", "verify-damage")
    folder = m.map_drive("E", os.path.join(m.work, "drive-e"))
    silent(ctx, m, "the suite", ["/S", "/D=E", "/L=1"], 0)
    suite = os.path.join(folder, "TolvoUsb")
    payload_word_base = {name: open(os.path.join(suite, name), "rb").read() for name in (PHRASES, INDEX, INITIALS)}
    ctx.check("the payload's index carries the mark of a trained one", payload_word_base[INDEX][0] & 0x80 != 0,
              "first byte %02x" % payload_word_base[INDEX][0])
    lines = verify(ctx, m, "whole", 0, folder)
    expect_lines(ctx, "/VERIFY whole", lines, [
        r"^verify: E:\\TolvoUsb\\chipadui\.ini holds the user's settings \(the answers UseBmpFont=\d and "
        r"ForceLanguage=1, not its row's bytes\)$", summary_pattern(0)])

    for label, trained, plant, expected, damaged in damage_cases(m, folder):
        walk.seed_word_base(folder, dict(payload_word_base) if not trained else None)
        undo = plant(lambda name: os.path.join(suite, name))
        try:
            lines = verify(ctx, m, label, 8, folder)
        finally:
            undo()
        expect_lines(ctx, "/VERIFY " + label, lines, expected + [
            summary_pattern(damaged), r"^result: exit code 8, the suite on the drive is not whole$"])

    # Put back, trained or not, the suite is whole.
    walk.seed_word_base(folder)
    lines = verify(ctx, m, "trained again", 0, folder)
    expect_lines(ctx, "/VERIFY trained again", lines, [
        r"^verify: E:\\TolvoUsb\\pycizudic\.idx is part of the word base the user has trained$", summary_pattern(0)])
    walk.seed_word_base(folder, dict(payload_word_base))
    verify(ctx, m, "put back", 0, folder)

    log = "C:\\verify-unmapped.log"
    silent(ctx, m, "/VERIFY of an unmapped letter", ["/VERIFY", "/D=Q", "/LOG=" + log], 2)
    expect_lines(ctx, "/VERIFY unmapped", read_log(ctx, "/VERIFY unmapped", m, log), [
        r"^drive Q: cannot be reached", r"^result: exit code 2, bad arguments$"])
    ctx.check("/VERIFY unmapped: drive Q still unmapped",
              not os.path.lexists(os.path.join(m.prefix, "dosdevices", "q:")))
