"""DLLs with system names planted where the installer is started from and
where its folder chooser goes: none of them may run inside the installer,
and the installation must come out as in the typical run."""

import contextlib
import os
import shutil
import subprocess
import tempfile

import verify
from cases import SCTRL, case, choose_folder
from machine import E2EError, control
from walk import SUCCESS_MESSAGE, Walk

# What the planted copies are called, and Wine told to prefer a copy found
# by the search over its own for each (what Windows does for a DLL that is
# not one of its KnownDLLs). version.dll goes only into the folder the
# chooser opens: Wine's own user32 imports it (Windows' does not), so Wine
# loads it from beside any program, and with the old search order from its
# current directory, before the program's first instruction.
PLANTED = ["COMCTL32.DLL", "uxtheme.dll", "version.dll", "winspool.drv", "msimg32.dll",
           "dwmapi.dll", "CRYPTBASE.dll"]
PLANTED_BESIDE = [n for n in PLANTED if n != "version.dll"]
PREFER_NATIVE = "comctl32,uxtheme,version,winspool.drv,msimg32,dwmapi,cryptbase=n,b"
SESSION_MANAGER = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
CONTROL = "planted_control.exe"


def planted_folder():
    folder = os.environ.get("TOLVO_PLANTED_DIR")
    if not folder or not os.path.isdir(folder):
        raise E2EError("TOLVO_PLANTED_DIR does not name the built planted DLLs: %r" % folder)
    return folder


def planted_files(names=PLANTED):
    folder = planted_folder()
    files = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            files.append((name, f.read()))
    return files


def prefer_planted(m):
    m.env["WINEDLLOVERRIDES"] = m.env["WINEDLLOVERRIDES"] + ";" + PREFER_NATIVE


def old_search_order(m):
    """SafeDllSearchMode 0, as before XP SP2 or where an administrator set it:
    the current directory is searched right after the program's folder."""
    m.wine(["reg", "add", SESSION_MANAGER, "/v", "SafeDllSearchMode", "/t", "REG_DWORD",
            "/d", "0", "/f"])


def plant(host_folder, names=PLANTED):
    os.makedirs(host_folder, exist_ok=True)
    for name, data in planted_files(names):
        with open(os.path.join(host_folder, name), "wb") as f:
            f.write(data)


def markers(m):
    folder = os.path.join(m.drive_c, "e2e", "markers")
    found = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read().decode("latin-1").split("\r\n")[0]
    return found


def clear_markers(m):
    shutil.rmtree(os.path.join(m.drive_c, "e2e", "markers"), ignore_errors=True)


def run_control(m, exe_host_path, cwd, names):
    """Runs the unhardened control program, which loads the named DLLs."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.run(["wine", exe_host_path] + names, env=m.env, cwd=cwd,
                                 stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                 timeout=60)
        out.seek(0)
        return process.returncode, out.read().decode("latin-1")


def check_control(ctx, m, windows_folder, names, cwd=None):
    """An unhardened program in the planted folder (or started elsewhere with
    the planted folder as its current directory) loads the planted copies:
    the files are good DLLs and the search and load order let it find them."""
    home = windows_folder if cwd is None else "C:\\e2e"
    host = m.host_path(home)
    shutil.copy(os.path.join(planted_folder(), CONTROL), os.path.join(host, CONTROL))
    clear_markers(m)
    code, output = run_control(m, os.path.join(host, CONTROL), m.host_path(cwd or home), names)
    found = markers(m)
    want = {n.lower() for n in names}
    loaded = {n.rsplit("-", 1)[0].lower() for n in found}
    where = windows_folder if cwd is None else "C:\\e2e with %s current" % cwd
    ctx.check("control: a program without hardening in %s runs the planted %s"
              % (where, ", ".join(names)), loaded == want,
              "markers %r, output %r (exit %d)" % (found, output, code))
    os.unlink(os.path.join(host, CONTROL))
    clear_markers(m)


def check_no_markers(ctx, label, m):
    found = markers(m)
    ctx.check("%s: no planted DLL ran in any process" % label, not found,
              "markers: %s" % "; ".join("%s from %s" % (k, v) for k, v in found.items()))


@contextlib.contextmanager
def markers_checked(ctx, label, m):
    """Checks for markers after the run, also when the run broke off: a
    planted DLL that stops the installer is the fault to report."""
    try:
        yield
    finally:
        check_no_markers(ctx, label, m)


def walk_from_chooser(ctx, run, folder_names, letter="e"):
    """Browse, pick a folder on the drive, back in the wizard, all pages with
    Traditional Chinese, Agree/Install; returns the moment of the click."""
    inst = run.inst
    w = run.start()
    inst.click(w, 1003)
    chooser = inst.chooser()
    chooser = choose_folder(inst, chooser, letter, folder_names)
    opened = "%s:\\%s" % (letter, "\\".join(folder_names))
    ctx.check("%s: the chooser shows %s open" % (run.name, opened),
              control(chooser, 1088)["text"].lower().rstrip("\\") == opened.lower(),
              repr(control(chooser, 1088)["text"]))
    run.shot("chooser-tools", chooser, "chooser")
    inst.click(chooser, 1)
    w = run.wait_page(0, extra=lambda w: control(w, 1002)["text"] != "@")
    ctx.check("%s: the chooser gave '%s'" % (run.name, letter.upper()),
              control(w, 1002)["text"] == letter.upper(), repr(control(w, 1002)["text"]))
    inst.click(w, 1001)
    w = run.wait_page(1)
    w = run.to_page2(w)
    w = run.to_page3(w)
    w = run.pick_language(w, 2)
    return run.install(w)


def finish_install(ctx, run, clicked):
    msg = run.wait_result(clicked, SUCCESS_MESSAGE, "success")
    run.finish(msg)


def install_watched(ctx, m, exe, name, where, cwd=None):
    """Starts `exe`, walks through the chooser to E:\\Tools and installs,
    with every planted copy watched for a marker."""
    inst = m.start_installer(exe, cwd=cwd)
    ctx.installers.append(inst)
    run = Walk(ctx, m, inst, name)
    clear_markers(m)
    with markers_checked(ctx, "started from " + where, m):
        clicked = walk_from_chooser(ctx, run, ["tools"])
        finish_install(ctx, run, clicked)


def silent_watched(ctx, m, exe, where, cwd):
    """An unattended install of the same drive, watched for markers."""
    clear_markers(m)
    inst = m.start_installer(exe, ["/S", "/D=E", "/L=2", "/DISPLAY=OK"], cwd=cwd)
    ctx.installers.append(inst)
    with markers_checked(ctx, "/S from " + where, m):
        code = inst.wait_exit(120)
        ctx.check("/S from %s: exit code 0" % where, code == 0, "exit code %d" % code)


def planted_machine(ctx, name):
    m = ctx.machine("en", name)
    old_search_order(m)
    prefer_planted(m)
    return m


@case("planted_dlls_en")
def planted_dlls_en(ctx):
    # Started from C:\Setup with the planted DLLs beside it and in C:\Work, its
    # current directory; the chooser opens E:\Tools, which holds them too and
    # becomes the current directory. The old search order looks in each.
    m = planted_machine(ctx, "planted-setup")
    m.map_drive("E", os.path.join(m.work, "drive-e"))
    plant(m.host_path("E:\\Tools"))
    plant(m.host_path("C:\\Work"), PLANTED_BESIDE)
    exe = m.install_exe(ctx.exe, [SCTRL] + planted_files(PLANTED_BESIDE))
    check_control(ctx, m, "C:\\Setup", PLANTED_BESIDE)
    check_control(ctx, m, "E:\\Tools", PLANTED)
    check_control(ctx, m, "C:\\Work", PLANTED_BESIDE, cwd="C:\\Work")
    resources = m.resources(exe)
    install_watched(ctx, m, exe, "planted-setup", "C:\\Setup", cwd="C:\\Work")
    verify.check_installed(ctx, "planted, from C:\\Setup", m, "E", resources, display_ok=True,
                           language=2, windows_file=SCTRL,
                           extra_entries=["Tools"] + ["Tools\\" + n for n in PLANTED])
    silent_watched(ctx, m, exe, "C:\\Setup", "C:\\Work")
    verify.check_installed(ctx, "planted, /S from C:\\Setup", m, "E", resources,
                           display_ok=True, language=2, windows_file=SCTRL,
                           extra_entries=["Tools"] + ["Tools\\" + n for n in PLANTED])
    m.shutdown()

    # Started from the USB drive itself, the planted DLLs beside it.
    m = planted_machine(ctx, "planted-usb")
    drive = m.map_drive("E", os.path.join(m.work, "drive-e"))
    shutil.copy(ctx.exe, os.path.join(drive, "TolvoUsbSetup.exe"))
    plant(drive, PLANTED_BESIDE)
    plant(m.host_path("E:\\Tools"))
    check_control(ctx, m, "E:\\", PLANTED_BESIDE)
    exe = "E:\\TolvoUsbSetup.exe"
    resources = m.resources(exe)
    entries = (["TolvoUsbSetup.exe", "Tools"] + PLANTED_BESIDE + ["Tools\\" + n for n in PLANTED])
    install_watched(ctx, m, exe, "planted-usb", "E:\\")
    verify.check_installed(ctx, "planted, from E:\\", m, "E", resources, display_ok=True,
                           language=2, extra_entries=entries)
    silent_watched(ctx, m, exe, "E:\\", "E:\\")
    verify.check_installed(ctx, "planted, /S from E:\\", m, "E", resources, display_ok=True,
                           language=2, extra_entries=entries)
