"""A damaged installer, end to end: one byte flipped in the file itself, as
an incomplete or corrupted download carries it, in a payload stream, the
glyph atlas or the payload manifest, run over a working suite. The wizard
must say so before any page (in both languages when the atlas is sound,
in a plain English system box otherwise) and exit 1; /S must show nothing
and exit 4; the drive must stay byte for byte and bit for bit."""

import copy
import os
import shutil
import time

import catalogue
import pe
import walk
from cases import case
from cases_silent import silent
from machine import MESSAGE_TITLE, WIZARD_TITLE, control, visible_ids
from walk import Walk

DAMAGED_MESSAGE = ("安装程序已损坏，可能是下载不完整。请重新获取一份安装程序。",
                   "This installer is damaged, perhaps by an incomplete download. "
                   "Please get a new copy.")
MANIFEST = 2000
SYSTEM_BOX_TEXT = 0xFFFF   # the static control of a system message box


def damaged_copy(ctx, m, resource, where):
    """The built installer with one byte of `resource` flipped, on the host."""
    path = os.path.join(m.work, "damaged-%d.exe" % resource)
    shutil.copy(ctx.exe, path)
    pe.flip_resource_byte(path, "TEXT", resource, where)
    return path


def working_suite(ctx, m, label):
    """A drive with the suite installed by the sound installer and a
    trained word base in it; returns the drive's state."""
    drive = os.path.join(m.work, "drive-e")
    os.makedirs(drive)
    m.map_drive("E", drive)
    silent(ctx, m, "%s: the working suite" % label, ["/S", "/D=E", "/L=1"], 0)
    walk.seed_word_base(os.path.join(drive, "TolvoUsb"))
    return walk.snapshot(drive)


def system_box(w):
    return w["class"] == "#32770" and any(c["id"] == SYSTEM_BOX_TEXT for c in w["children"])


def run_wizard(ctx, m, name, exe, bilingual):
    """The damaged installer started without arguments: its message, the
    only window it shows, then exit 1 once the user has read it."""
    path = m.install_exe(exe)
    inst = m.start_installer(path)
    ctx.installers.append(inst)
    run = Walk(ctx, m, inst, name)   # the pictures' folder
    label = name + " (wizard)"
    if bilingual:
        msg = run.expect_message(DAMAGED_MESSAGE, "damaged")
        clicked = msg
    else:
        box = inst.wait_window(WIZARD_TITLE, system_box, 30, "the system's message box")
        text = control(box, SYSTEM_BOX_TEXT)["text"]
        ctx.check("%s: the system box reads '%s'" % (label, DAMAGED_MESSAGE[1]),
                  text == DAMAGED_MESSAGE[1], "shown: '%s'" % text)
        ctx.check("%s: the box has one OK button" % label,
                  visible_ids(box) & {1, 2, 6, 7} == {1}, "buttons %s" % sorted(visible_ids(box)))
        run.shot("system-box", box, "system")
        clicked = box
    others = [w for w in inst.top_windows() if w["class"] == "#32770" and w is not clicked and
              any(c["id"] == 1002 for c in w["children"])]
    ctx.check("%s: no wizard page is shown" % label, not others)
    inst.click(clicked, 1)
    code = inst.wait_exit(30)
    ctx.check("%s: exit code 1" % label, code == 1, "exit code %d" % code)


def damaged_installer(ctx, name, resource, where, bilingual):
    m = ctx.machine("en", name)
    before = working_suite(ctx, m, name)
    exe = damaged_copy(ctx, m, resource, where)
    drive = m.drives["E"]

    run_wizard(ctx, m, name, exe, bilingual)
    after = walk.snapshot(drive)
    ctx.check("%s (wizard): the drive is as before, every file's bytes and bits" % name,
              after == before, walk.describe_difference(before, after))

    damaged_ctx = copy.copy(ctx)
    damaged_ctx.exe = exe
    silent(damaged_ctx, m, name + " (/S)", ["/S", "/D=E", "/L=2", "/WORDBASE=REPLACE"], 4)
    after = walk.snapshot(drive)
    ctx.check("%s (/S): the drive is as before, every file's bytes and bits" % name,
              after == before, walk.describe_difference(before, after))


@case("damaged_first_row")
def damaged_first_row(ctx):
    """Row 1's stream: the atlas is sound, so the message is bilingual."""
    damaged_installer(ctx, "damaged-first-row", catalogue.row(1).resource, 100, bilingual=True)


@case("fault_damaged_row")
def fault_damaged_row(ctx):
    """A late abort row (102) with only its check value wrong: found at
    start-up, long before the row would be written. Its pictures feed the
    legibility check."""
    damaged_installer(ctx, "fault-damaged-row", catalogue.row(102).resource, -1, bilingual=True)


@case("fault_damaged_atlas")
def fault_damaged_atlas(ctx):
    """The atlas cannot be trusted to draw the message: a system box."""
    damaged_installer(ctx, "fault-damaged-atlas", catalogue.ATLAS, 120000, bilingual=False)


@case("damaged_manifest")
def damaged_manifest(ctx):
    """Nothing can be checked without the manifest, the atlas included."""
    damaged_installer(ctx, "damaged-manifest", MANIFEST, 40, bilingual=False)
