"""Links on the stick, end to end: wherever a place of the installer's is a
link (the install folder, its aside folder, its journal, a suite file, a
launcher, a link file of the root) the run stops before anything changes,
exit 9 under /S and the message on page 3 in the wizard, naming the link;
a fresh install, a reinstall, one that would fail and the replay of a
valid left-over journal alike. Under Wine a host symlink stands for the
link (a junction or symbolic link on an NTFS stick), to a place off the
drive or to a file elsewhere on it. Afterwards the drive
and the folder or file outside that the link names are as before, byte
for byte, bits and all, and the link still names it."""

import os
import shutil
import zlib

import catalogue
import walk
from cases import case, quick_install
from cases_many import expect_lines, read_log
from cases_silent import silent
from cases_transaction import LATE_ROW, working_suite
from walk import Walk

EXIT_IN_THE_WAY = 9
IN_THE_WAY = ("下列文件或目录妨碍安装。请将它移走或改名后再试。",
              "%s is in the installer's way: the installer keeps a file or folder of its own there. Please move "
              "or rename it and try again.")


def journal_text(bodies):
    """A journal that proves itself: each line checked, the end line right."""
    text = b"TolvoUsbSetup journal 2\r\n"
    for body in bodies:
        text += b"%08x %s\r\n" % (zlib.crc32(body), body)
    return text + b"END %d %08x\r\n" % (len(bodies), zlib.crc32(text))


# What stands on the drive before the link is planted.
FRESH = "fresh"                  # nothing of the suite
FRESH_FOLDER = "fresh folder"    # an empty install folder
SUITE = "suite"                  # a working suite with a trained word base
FAILING = "failing"              # ... with a folder where row 110 goes: the run would fail
REPLAY_NEW = "replay N"          # ... and a valid journal naming tips.txt as new
REPLAY_ASIDE = "replay A"        # ... and a valid journal naming tips.txt moved aside as copy 000

# Where the link is, what it names (a folder, a user's file, or the suite's
# own file moved out), and what the drive holds.
LINK_CASES = [
    ("TolvoUsb", "folder", FRESH),
    ("TolvoUsb", "suite", SUITE),
    ("TolvoUsb", "suite", REPLAY_NEW),
    ("TolvoUsb\\TolvoUsbSetup.old", "folder", SUITE),
    ("TolvoUsb\\TolvoUsbSetup.old", "folder", REPLAY_ASIDE),
    ("TolvoUsb\\TolvoUsbSetup.journal", "file", FRESH_FOLDER),
    ("TolvoUsb\\TolvoUsbSetup.journal", "file", SUITE),
    ("TolvoUsb\\tips.txt", "file", SUITE),
    ("TolvoUsb\\tips.txt", "suite", SUITE),
    ("TolvoUsb\\tips.txt", "file", REPLAY_NEW),
    ("TolvoUsb\\tips.txt", "file on the drive", SUITE),
    ("TolvoUsb\\TVO.exe", "file on the drive", FRESH_FOLDER),
    ("TolvoUsb\\tips.txt", "suite", REPLAY_ASIDE),
    ("TolvoUsb\\TVO.exe", "file", FAILING),
    ("TolvoUsb\\TVO.exe", "file", FRESH_FOLDER),
    ("TolvoUsb\\pykeys.dic0101", "file", SUITE),
    ("TolvoUsb\\TolvoUsbSetup.old\\000", "file", REPLAY_ASIDE),
    ("TvoUsbLauncher.exe", "file", SUITE),
    ("TvoUsbLauncher_Uninstall.exe", "file", FRESH),
    ("Tolvo.lnk", "file", SUITE),
    ("Tolvo Uninstall.lnk", "file", FRESH),
]


def host(drive, relative):
    return os.path.join(drive, *relative.split("\\"))


def lay_out(m, base, drive, state):
    """The drive as `state` says, from the working suite in `base`."""
    if state in (FRESH, FRESH_FOLDER):
        os.makedirs(drive)
        if state == FRESH_FOLDER:
            os.makedirs(host(drive, "TolvoUsb"))
        return
    shutil.copytree(base, drive, symlinks=True)
    if state == FAILING:
        late = host(drive, "TolvoUsb\\" + catalogue.row(LATE_ROW).name)
        os.chmod(late, 0o644)
        os.remove(late)
        os.mkdir(late)
    elif state in (REPLAY_NEW, REPLAY_ASIDE):
        body = b"N TolvoUsb\\tips.txt" if state == REPLAY_NEW else b"A 0 TolvoUsb\\tips.txt"
        with open(host(drive, "TolvoUsb\\TolvoUsbSetup.journal"), "wb") as f:
            f.write(journal_text([body]))
        if state == REPLAY_ASIDE:
            aside = host(drive, "TolvoUsb\\TolvoUsbSetup.old")
            os.makedirs(aside, exist_ok=True)
            with open(os.path.join(aside, "000"), "wb") as f:
                f.write(b"the copy the journal names")


def plant_link(drive, outside, relative, target):
    """Puts a link at `relative` naming a place in `outside` (for a "file on
    the drive", a folder of the drive itself); returns the link's host
    path and the place it names."""
    link = host(drive, relative)
    if target == "file on the drive":
        outside = host(drive, "Other")
    os.makedirs(outside)
    name = os.path.join(outside, "named")
    if target == "suite" and os.path.lexists(link):
        shutil.move(link, name)          # the suite's own file or folder, moved out
    elif target == "folder":
        os.makedirs(name)
        for own in ("tips.txt", "TVO.exe", "000"):
            with open(os.path.join(name, own), "wb") as f:
                f.write(b"the user's own " + own.encode())
    else:
        with open(name, "wb") as f:
            f.write(b"the user's own file")
    if os.path.isdir(link) and not os.path.islink(link):
        shutil.rmtree(link)
    elif os.path.lexists(link):
        os.chmod(link, 0o644)
        os.remove(link)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    os.symlink(name, link)
    return link, name


def outside_state(name):
    """The folder the link names, or the folder of the file it names."""
    return walk.snapshot(name if os.path.isdir(name) else os.path.dirname(name))


@case("links_in_the_way")
def links_in_the_way(ctx):
    m = ctx.machine("en", "links")
    base = os.path.join(m.work, "suite")
    working_suite(ctx, m, "links", base)
    m.shutdown()
    for number, (relative, target, state) in enumerate(LINK_CASES):
        label = "%s a link to %s, %s" % (relative, "the suite's own" if target == "suite" else "a " + target, state)
        drive = os.path.join(m.work, "drive-%d" % number)
        outside = os.path.join(m.work, "outside-%d" % number)
        lay_out(m, base, drive, state)
        link, name = plant_link(drive, outside, relative, target)
        before, outside_before = walk.snapshot(drive), outside_state(name)
        m.map_drive("E", drive)
        log = "C:\\links-%d.log" % number
        silent(ctx, m, label, ["/S", "/D=E", "/WORDBASE=REPLACE", "/LOG=" + log], EXIT_IN_THE_WAY)
        after, outside_after = walk.snapshot(drive), outside_state(name)
        ctx.check("%s: the drive is as before" % label, after == before, walk.describe_difference(before, after))
        ctx.check("%s: what the link names is as before" % label, outside_after == outside_before,
                  walk.describe_difference(outside_before, outside_after))
        ctx.check("%s: the link still names it" % label, os.path.islink(link) and os.readlink(link) == name)
        expect_lines(ctx, label, read_log(ctx, label, m, log),
                     [r"^check failed: E:\\%s is in the installer's way: a link" % relative.replace("\\", "\\\\"),
                      r"^result: exit code 9, "])
        m.shutdown()


@case("links_in_the_way_wizard")
def links_in_the_way_wizard(ctx):
    """The wizard names the link in its message, and page 3 is back."""
    m = ctx.machine("en", "links-wizard")
    drive = os.path.join(m.work, "drive-e")
    working_suite(ctx, m, "links (wizard)", drive)
    m.shutdown()
    link, name = plant_link(drive, os.path.join(m.work, "outside"), "TolvoUsb\\TVO.exe", "file")
    before, outside_before = walk.snapshot(drive), outside_state(name)
    inst = ctx.start(m)
    run = Walk(ctx, m, inst, "links-wizard")
    quick_install(ctx, run)
    message = run.expect_message((IN_THE_WAY[0], IN_THE_WAY[1] % "E:\\TolvoUsb\\TVO.exe"), "link", timeout=60)
    run.answer(message, 1)
    w = run.wait_page(3)
    run.shot("page3-again", w)
    after = walk.snapshot(drive)
    ctx.check("links (wizard): the drive is as before", after == before, walk.describe_difference(before, after))
    ctx.check("links (wizard): the user's file is as before", outside_state(name) == outside_before)
    ctx.check("links (wizard): the link still names it", os.path.islink(link) and os.readlink(link) == name)
    inst.click(w, 2)
    code = inst.wait_exit(20)
    ctx.check("links (wizard): Cancel then ends it with exit code 0", code == 0, "exit code %d" % code)
