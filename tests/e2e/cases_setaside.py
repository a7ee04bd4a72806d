"""The set-aside of a journal that proves nothing, killed or pulled at each
of its steps: on a FUSE drive that holds every change to its file table
for 0.4 s (bench/slowdrive.py), so that the moment a step has landed can
be met before the next one does. The next /S run completes the set-aside:
one dated folder holds the journal, the aside copies and the trained word
base byte for byte, nothing is left under the transaction's own names,
and the suite installs whole."""

import os
import shutil
import subprocess
import time
import zlib

import verify
import walk
from cases import case
from cases_journal import JOURNAL_NAME, KEPT_PREFIX, files_of, kept_entries
from cases_silent import expected_display_ok, silent, start
from cases_verify import LyingDrive
from machine import E2EError, log

ASIDE = "TolvoUsbSetup.old"
RECORD = "TolvoUsbSetup.setaside"
WORD_BASE = ["CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"]
COPIES = {"000": b"the old pykeys.dic, moved aside" * 20, "001": b"the old TVO.exe, moved aside" * 30}
LATENCY_MS = 400


def damaged_journal():
    """A journal of this version naming the trained index, one letter of
    its line changed after its check was taken."""
    header = b"TolvoUsbSetup journal 3\r\n"
    body = b"N TolvoUsb\\pycizudic.idx"
    text = header + b"%08x %s\r\n" % (zlib.crc32(body), body)
    text += b"END 1 %08x\r\n" % zlib.crc32(text)
    return text.replace(b" N TolvoUsb", b" A TolvoUsb")


def folder_of(drive):
    return os.path.join(drive, "TolvoUsb")


def steps(backing):
    """The moments a step has landed, as the drive's own folder shows them."""
    aside = os.path.join(folder_of(backing), ASIDE)

    def dated():
        return any(name.startswith(KEPT_PREFIX) for name in os.listdir(folder_of(backing)))
    return [
        ("the record written", lambda: os.path.exists(os.path.join(aside, RECORD))),
        ("the journal moved", lambda: os.path.exists(os.path.join(aside, JOURNAL_NAME))),
        ("the first word-base file moved", lambda: os.path.exists(os.path.join(aside, WORD_BASE[0]))),
        ("the second word-base file moved", lambda: os.path.exists(os.path.join(aside, WORD_BASE[1]))),
        ("the aside folder renamed", dated),
    ]


def reached(backing):
    """What of the set-aside the drive holds: a few words for the record."""
    folder = folder_of(backing)
    aside = os.path.join(folder, ASIDE)
    inside = sorted(os.listdir(aside)) if os.path.isdir(aside) else []
    dated = [name for name in os.listdir(folder) if name.startswith(KEPT_PREFIX)]
    return "aside folder %s, dated %s, journal in place %s, word base in place %s" % (
        inside, [sorted(os.listdir(os.path.join(folder, d))) for d in dated],
        os.path.exists(os.path.join(folder, JOURNAL_NAME)),
        [n for n in WORD_BASE if os.path.exists(os.path.join(folder, n))])


def lay_out(drive, template):
    """The drive as the template has it, written through the mount."""
    for name in os.listdir(drive.mountpoint):
        path = os.path.join(drive.mountpoint, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    subprocess.run(["cp", "-a", template + "/.", drive.mountpoint + "/"], check=True)


def stopped_run(ctx, m, label, drive, backing, moment, pull):
    """/S on the slow drive, killed (or the drive pulled) the moment the
    step has landed. Returns what the drive holds then."""
    drive.tell("slow")
    inst = start(ctx, m, ["/S", "/D=E"])
    deadline = time.monotonic() + 120
    met = False
    while not inst.exited() and time.monotonic() < deadline:
        if moment():
            if pull:
                os.unlink(os.path.join(m.prefix, "dosdevices", "e:"))
            else:
                inst.kill()
            met = True
            break
        time.sleep(0.0005)
    code = inst.wait_exit(60)
    # A change the drive had begun when the run ended still lands.
    time.sleep(2 * LATENCY_MS / 1000.0)
    drive.tell("free")
    if pull:
        m.map_drive("E", drive.mountpoint)
    if not met:
        raise E2EError("%s: the moment never came (exit code %d): %s" % (label, code, reached(backing)))
    return reached(backing)


def check_completed(ctx, label, m, drive, journal, word_base, resources):
    folder = folder_of(drive.mountpoint)
    kept = [name for name in os.listdir(folder) if name.startswith(KEPT_PREFIX)]
    if not ctx.check("%s: one dated folder" % label, len(kept) == 1, "found %s" % kept):
        return
    held = files_of(os.path.join(folder, kept[0]))
    ctx.check("%s: the journal is kept as it was" % label, held.get(JOURNAL_NAME) == journal)
    ctx.check("%s: the aside copies are kept byte for byte" % label,
              all(held.get(name) == data for name, data in COPIES.items()), "kept: %s" % sorted(held))
    ctx.check("%s: the trained word base is kept whole, byte for byte" % label,
              all(held.get(name) == data for name, data in word_base.items()), "kept: %s" % sorted(held))
    ctx.check("%s: nothing is left under the transaction's own names" % label,
              not os.path.exists(os.path.join(folder, JOURNAL_NAME)) and
              not os.path.exists(os.path.join(folder, ASIDE)))
    entries = [e for e in kept_entries(drive.mountpoint, kept[0])]
    verify.check_installed(ctx, "%s, installed" % label, m, "E", resources, display_ok=expected_display_ok(m),
                           language=0, extra_entries=entries)


@case("setaside_stopped")
def setaside_stopped(ctx):
    m = ctx.machine("en", "setaside-stopped")
    backing = os.path.join(m.work, "backing-e")
    drive = LyingDrive(ctx, backing, os.path.join(m.work, "drive-e"), ["--latency-ms", str(LATENCY_MS)])
    try:
        m.map_drive("E", drive.mountpoint)
        resources = m.resources(m.install_exe(ctx.exe))
        drive.tell("free")
        silent(ctx, m, "the working suite", ["/S", "/D=E", "/L=1"], 0)
        word_base = walk.seed_word_base(drive.mountpoint)
        journal = damaged_journal()
        with open(os.path.join(folder_of(drive.mountpoint), JOURNAL_NAME), "wb") as f:
            f.write(journal)
        aside = os.path.join(folder_of(drive.mountpoint), ASIDE)
        os.makedirs(aside)
        for name, data in COPIES.items():
            with open(os.path.join(aside, name), "wb") as f:
                f.write(data)
        template = os.path.join(m.work, "template")
        subprocess.run(["cp", "-a", drive.mountpoint, template], check=True)
        kinds = [(False, "killed")] + [(True, "pulled")]
        for index, (name, moment) in enumerate(steps(backing)):
            for pull, how in kinds:
                label = "%s %s" % (how, name)
                lay_out(drive, template)
                state = stopped_run(ctx, m, label, drive, backing, moment, pull)
                log("     %s: the drive held %s" % (label, state))
                silent(ctx, m, "%s: the next run" % label, ["/S", "/D=E"], 0)
                check_completed(ctx, label, m, drive, journal, word_base, resources)
    finally:
        m.shutdown()
        drive.stop()
