"""Reinstalls over a working suite that cannot finish, end to end, wizard and
/S: a drive pulled out in the middle and mapped again, a drive too small
(fresh and reinstall), a write refused after half the rows. Each must say
why (the message, or the exit code) and leave the drive byte for byte and
bit for bit as before; after a pulled drive the next run puts the old
suite back before it does anything else."""

import os
import time

import catalogue
import verify
import walk
from cases import answer_keep, case, mount, quick_install, unmount
from cases_silent import expected_display_ok, silent
from cases_write_refused import hold
from machine import E2EError, visible_ids
from walk import FAILURE_MESSAGE, SUCCESS_MESSAGE, UNFINISHED_MESSAGE, WORD_BASE_MESSAGE, Walk

JOURNAL = os.path.join("TolvoUsb", "TolvoUsbSetup.journal")
ASIDE = os.path.join("TolvoUsb", "TolvoUsbSetup.old")
INDEX_ROW = 103                      # pycizudic.idx, the trained index
LATE_ROW = 110                       # ZiPartsStd.dat, after 109 rows
MIB = 1024 * 1024

# Sizes the installer adds to the new files when it checks the space.
SETTINGS_SLACK = 128
LINK_BYTES = 4096
JOURNAL_BYTES_PER_CHANGE = 96


def working_suite(ctx, m, label, drive):
    """The sound installer's suite on the drive (mapped as E:), with a
    trained word base; returns the drive's state."""
    m.map_drive("E", drive)
    silent(ctx, m, "%s: the working suite" % label, ["/S", "/D=E", "/L=1"], 0)
    walk.seed_word_base(drive)
    return walk.snapshot(drive)


def older_suite(drive):
    """Every row's file on the drive with its last byte changed, size and
    mode kept: the suite of another build, which a reinstall writes anew
    file for file (a file that holds its row's bytes would be kept)."""
    for row in catalogue.CATALOGUE:
        path = verify.host_file(drive, row.relative())
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            continue
        mode = os.stat(path).st_mode
        os.chmod(path, mode | 0o200)
        with open(path, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 0x01]))
        os.chmod(path, mode)


def drive_as_before(ctx, label, drive, before):
    after = walk.snapshot(drive)
    return ctx.check("%s: the drive is as before, every file's bytes and bits" % label,
                     after == before, walk.describe_difference(before, after))


def answer_word_base(run, button):
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
    run.answer(question, button)


# ---- a drive pulled out in the middle -------------------------------------------

def pull_during_index(m, drive):
    """Returns a function that removes the drive's link as soon as the old
    trained index has gone aside (row 103 is being written) and tells
    whether it did."""
    target = os.path.join(drive, "TolvoUsb", catalogue.row(INDEX_ROW).name)
    old = os.stat(target).st_ino
    link = os.path.join(m.prefix, "dosdevices", "e:")
    pulled = []

    def poll(inst, budget=120.0):
        deadline = time.monotonic() + budget
        while not pulled and not inst.exited() and time.monotonic() < deadline:
            try:
                moved = os.stat(target).st_ino != old
            except FileNotFoundError:
                moved = True
            if moved:
                os.unlink(link)
                pulled.append(time.monotonic())
                return True
            time.sleep(0.0005)
        return bool(pulled)
    poll.pulled = pulled
    return poll


def check_left_mid_way(ctx, label, drive, before):
    """What the pulled drive holds: the journal and the aside copies, so
    the run really stopped in the middle."""
    ctx.check("%s: the journal is on the pulled drive" % label,
              os.path.exists(os.path.join(drive, JOURNAL)))
    ctx.check("%s: the old files wait in the aside folder" % label,
              os.path.isdir(os.path.join(drive, ASIDE)) and os.listdir(os.path.join(drive, ASIDE)))
    ctx.check("%s: the drive is not as before until the next run" % label,
              walk.snapshot(drive) != before)


@case("transaction_pulled_drive")
def transaction_pulled_drive(ctx):
    m = ctx.machine("en", "transaction-pulled")
    drive = os.path.join(m.work, "drive-e")
    before = working_suite(ctx, m, "pulled drive", drive)
    resources = m.resources(m.install_exe(ctx.exe))

    # The wizard, replacing the trained word base: the drive goes while the
    # new index is written.
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "transaction-pulled-wizard")
    quick_install(ctx, run)
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base", style=4, timeout=60)
    pull = pull_during_index(m, drive)
    inst.click(question, 6)
    if not pull(inst):
        raise E2EError("row %d never started" % INDEX_ROW)
    msg = run.wait_result(time.monotonic(), UNFINISHED_MESSAGE, "pulled-failure", minimum=0)
    run.finish(msg)
    check_left_mid_way(ctx, "pulled drive (wizard)", drive, before)

    # Mapped again: the old suite is back when the word-base question comes
    # (the trained index it asks about is the old one), then the install runs.
    m.map_drive("E", drive)
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "transaction-pulled-again")
    clicked = quick_install(ctx, run)
    question = run.expect_message(WORD_BASE_MESSAGE, "word-base-again", style=4, timeout=60)
    drive_as_before(ctx, "mapped again, at the word-base question (wizard)", drive, before)
    run.answer(question, 6)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "pulled-then-success")
    run.finish(msg)
    verify.check_installed(ctx, "mapped again, installed (wizard)", m, "E", resources,
                           display_ok=True, language=0)

    # /S on a drive of its own: exit 1 when the drive goes; mapped again,
    # a run that finds TVO.exe in use stops right after putting the old
    # suite back, and the next one installs.
    m.shutdown()
    drive = os.path.join(m.work, "drive-s")
    before = working_suite(ctx, m, "pulled drive /S", drive)
    pull = pull_during_index(m, drive)
    # The watch for windows between two polls takes longer than the rows:
    # the poll holds on until the drive has gone.
    silent(ctx, m, "/S, drive pulled", ["/S", "/D=E", "/WORDBASE=REPLACE"], 1,
           during=lambda inst: pull(inst, 60))
    ctx.check("/S, drive pulled: pulled while row %d was written" % INDEX_ROW, bool(pull.pulled))
    check_left_mid_way(ctx, "pulled drive (/S)", drive, before)
    m.map_drive("E", drive)
    let_go = hold(m, "E:\\TolvoUsb\\TVO.exe", "tvo-after-pull")
    try:
        silent(ctx, m, "/S, mapped again, TVO.exe in use", ["/S", "/D=E", "/WORDBASE=REPLACE"], 6)
    finally:
        let_go()
    drive_as_before(ctx, "/S, mapped again, right after the replay", drive, before)
    silent(ctx, m, "/S, mapped again", ["/S", "/D=E", "/WORDBASE=REPLACE"], 0)
    verify.check_installed(ctx, "mapped again, installed (/S)", m, "E", resources,
                           display_ok=expected_display_ok(m), language=0)


# ---- a drive too small ------------------------------------------------------------

def space_of(m):
    free, cluster = (int(v) for v in m.probe("space", "E:\\").split())
    return free, cluster


SHORT_NAME_MARKS = set("!#$%&'()-@^_`{}~")
LINKS = ["Tolvo.lnk", "Tolvo Uninstall.lnk"]


def directory_entries(name):
    """The 32-byte entries a name takes in a FAT directory: a short name
    one, any other its short entry and one per 13 characters."""
    base, dot, ext = name.partition(".")
    short = (1 <= len(base) <= 8 and len(ext) <= 3 and bool(ext) == bool(dot) and
             all(c.isdigit() or "A" <= c <= "Z" or c in SHORT_NAME_MARKS for c in base + ext))
    return 1 if short else 1 + (len(name.encode()) + 12) // 13


def space_needed(resources, cluster, keep_word_base, drive):
    """What the installer must find free: every new file in whole clusters,
    the settings' room to grow, the two links, the journal; and the
    directories' room for the names the run adds (each counted in whole
    clusters): the install folder's and the root's new names, and on a
    reinstall the aside folder with a short name for every old file."""
    def whole(n):
        return (n + cluster - 1) // cluster * cluster if cluster else n
    rows = [r for r in catalogue.CATALOGUE if r.resource in resources and
            not (keep_word_base and r.word_base)]
    needed = sum(whole(len(verify.inflate(resources[r.resource])) +
                       (SETTINGS_SLACK if r.number == 7 else 0)) for r in rows)
    changes = len(rows) + 2
    needed += 2 * whole(LINK_BYTES) + whole(changes * JOURNAL_BYTES_PER_CHANGE)
    names = [r.relative() for r in rows] + LINKS
    there = [n for n in names if os.path.exists(verify.host_file(drive, n))]
    new = [n for n in names if n not in there]
    folder = directory_entries(os.path.basename(JOURNAL)) + sum(
        directory_entries(n.split("\\")[-1]) for n in new if n.startswith("TolvoUsb\\"))
    root = sum(directory_entries(n) for n in new if "\\" not in n)
    aside = 0
    if there:
        folder += directory_entries(os.path.basename(ASIDE))
        aside = whole(32 * (2 + len(there)))
    return needed + whole(32 * folder) + whole(32 * root) + aside


def space_message(needed, free, reinstall):
    needed_mb, free_mb = (needed + MIB - 1) // MIB, free // MIB
    return ("E盘空间不够：需要%dMB，只有%dMB。%s" % (needed_mb, free_mb,
                                                    "删除旧TolvoUsb目录可腾出空间。" if reinstall else ""),
            "Not enough space on drive E: %d MB needed, %d MB free.%s" % (
                needed_mb, free_mb, " Removing the old TolvoUsb folder frees its space." if reinstall
                else ""))


def too_small(ctx, m, name, label, drive, resources, reinstall):
    """The wizard's space message with its figures, page 0 back (pictured),
    the drive as before; then /S exit 5, the drive as before."""
    before = walk.snapshot(drive)
    free, cluster = space_of(m)
    needed = space_needed(resources, cluster, keep_word_base=reinstall, drive=drive)
    ctx.check("%s: the drive really is too small (%d bytes free, %d needed)" % (label, free, needed),
              free < needed)
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, name)
    quick_install(ctx, run)
    if reinstall:
        answer_keep(run, another_message=True)
    msg = run.expect_message(space_message(needed, free, reinstall), "space", timeout=60)
    run.answer(msg, 1)
    w = run.wait_page(0)
    ctx.check("%s: page 0 is back with Next and Cancel, without Back and the bar" % label,
              {1001, 2} <= visible_ids(w) and not {3, 1026} & visible_ids(w),
              "visible: %s" % sorted(visible_ids(w)))
    run.shot("page0-again", w)
    drive_as_before(ctx, label + " (wizard)", drive, before)
    if not reinstall:
        ctx.check("%s (wizard): no install folder is left" % label,
                  not os.path.exists(os.path.join(drive, "TolvoUsb")))
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("%s (wizard): Cancel ends it with exit code 0" % label, code == 0, "exit code %d" % code)
    silent(ctx, m, label + " (/S)", ["/S", "/D=E", "/L=1"], 5)
    drive_as_before(ctx, label + " (/S)", drive, before)


@case("transaction_small_drive")
def transaction_small_drive(ctx):
    if os.geteuid() != 0:
        ctx.skip("mounting a small tmpfs needs root")
    m = ctx.machine("en", "transaction-small")
    resources = m.resources(m.install_exe(ctx.exe))
    fresh = os.path.join(m.work, "drive-fresh")
    os.makedirs(fresh)
    mount(ctx, "-t", "tmpfs", "-o", "size=1m", "tmpfs", fresh)
    try:
        m.map_drive("E", fresh)
        too_small(ctx, m, "transaction-small-fresh", "fresh small drive", fresh, resources, reinstall=False)
    finally:
        m.shutdown()
        unmount(fresh)

    # Room for an older suite and a little more: the new suite, every file
    # of which differs from the old one's, does not fit beside it, as the
    # old one stays until the end.
    drive = os.path.join(m.work, "drive-e")
    os.makedirs(drive)
    mount(ctx, "-t", "tmpfs", "-o", "size=64m", "tmpfs", drive)
    try:
        working_suite(ctx, m, "small drive", drive)
        older_suite(drive)
        m.shutdown()
        used = os.statvfs(drive)
        used_bytes = (used.f_blocks - used.f_bfree) * used.f_frsize
        mount(ctx, "-o", "remount,size=%dk" % ((used_bytes + 3 * MIB // 2) // 1024), drive)
        too_small(ctx, m, "transaction-small-reinstall", "small drive, reinstall", drive, resources, reinstall=True)
    finally:
        m.shutdown()
        unmount(drive)


# ---- a write refused after half the rows ----------------------------------------------

@case("transaction_write_refused")
def transaction_write_refused(ctx):
    """A folder where row 110 must go: the run fails after 109 rows have
    replaced their old files, and every one of them is put back."""
    m = ctx.machine("en", "transaction-refused")
    drive = os.path.join(m.work, "drive-e")
    working_suite(ctx, m, "write refused", drive)
    m.shutdown()
    late = os.path.join(drive, "TolvoUsb", catalogue.row(LATE_ROW).name)
    os.chmod(late, 0o644)
    os.remove(late)
    os.mkdir(late)
    before = walk.snapshot(drive)

    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "transaction-refused")
    clicked = quick_install(ctx, run)
    answer_word_base(run, 6)
    msg = run.wait_result(clicked, FAILURE_MESSAGE, "refused-failure")
    run.finish(msg)
    drive_as_before(ctx, "row %d refused (wizard)" % LATE_ROW, drive, before)

    silent(ctx, m, "row %d refused (/S)" % LATE_ROW, ["/S", "/D=E", "/WORDBASE=REPLACE"], 1)
    drive_as_before(ctx, "row %d refused (/S)" % LATE_ROW, drive, before)
