"""The installer started from folders whose names go beyond ASCII, on both
systems: a user's downloads under a name with accented letters, and one
with Chinese letters. Such a name may have no form in the system's ANSI
code page (Chinese letters on the English system, letters like "ë" on the
Chinese one), and SCtrlSet1.bin beside the installer must still be found
and copied into the Windows folder."""

import os
import shutil

import verify
from cases import SCTRL, case, quick_install
from walk import SUCCESS_MESSAGE, Walk

FOLDERS = {
    "accented": "Zoë Müller\\Téléchargements",
    "chinese": "用户\\张伟\\下载",
}


def folder_walk(ctx, system, kind):
    name = "folder-%s-%s" % (kind, system)
    m = ctx.machine(system, name)
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    windows_folder = "C:\\" + FOLDERS[kind]
    host_folder = m.host_path(windows_folder)
    os.makedirs(host_folder)
    shutil.copy(ctx.exe, os.path.join(host_folder, "TolvoUsbSetup.exe"))
    with open(os.path.join(host_folder, SCTRL[0]), "wb") as f:
        f.write(SCTRL[1])
    exe = windows_folder + "\\TolvoUsbSetup.exe"
    # The probe takes ANSI arguments: it reads the resources of a copy in
    # C:\Setup, which has no folder without C:\Setup's own SCtrlSet1.bin.
    resources = m.resources(m.install_exe(ctx.exe))
    inst = m.start_installer(exe)
    ctx.installers.append(inst)
    run = Walk(ctx, m, inst, name)
    clicked = quick_install(ctx, run)
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "success")
    run.finish(msg)
    label = "%s system, installer in C:\\%s" % (system, FOLDERS[kind])
    verify.check_installed(ctx, label, m, "E", resources, language=0, windows_file=SCTRL)
    with open(os.path.join(host_folder, SCTRL[0]), "rb") as f:
        ctx.check("%s: %s beside the installer is left as it was" % (label, SCTRL[0]),
                  f.read() == SCTRL[1])


for _system in ("en", "zh"):
    for _kind in FOLDERS:
        def _register(system=_system, kind=_kind):
            @case("folder_%s_%s" % (kind, system))
            def run_case(ctx):
                folder_walk(ctx, system, kind)
        _register()
