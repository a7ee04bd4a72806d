#!/usr/bin/env python3
"""Peer benchmark: the full-size payload installed by our installer, by an
NSIS installer of the same files (SetCompressor zlib, non-solid, silent) and
by a plain copy of the inflated files, side by side in one run under the
same Wine, on the same kind of mapped drive.

  peer_bench.py --top SOURCE --build BUILD --peer PEER_BUILD [--rounds N]

Contenders, each a separate process per round, the order rotated per round:
  ours        peer_install.exe: the installer's RunInstallation on the payload
              it carries, timed inside the process and as a whole process
  nsis-zlib   makensis output of the same files and attributes, run with /S
  copy-wine   xcopy of the inflated files under Wine
  copy-host   the same copy by the host, outside Wine
Prints medians, ratios and the two installers' sizes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

import catalogue  # noqa: E402
from machine import Display, Machine, hold_desktop  # noqa: E402

CROSS_CXX = "i686-w64-mingw32-g++-posix"
WINDRES = "i686-w64-mingw32-windres"


# TolvoUsbSetup.exe of the full-size payload as it was built while it
# inflated with zlib (commit 58337fa); the same suite and packer give the
# same resources, so the size of today's build compares with it directly.
ZLIB_BUILD_EXE_BYTES = 32237296


def goal(name, measured, bound):
    print("  %-36s %7.3f   goal <= %.2f: %s" % (name, measured, bound,
                                               "met" if measured <= bound else "MISSED"))


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def full_size_suite(build, peer):
    suite = os.path.join(peer, "full-size-suite")
    if not os.path.exists(suite + ".done"):
        shutil.rmtree(suite, ignore_errors=True)
        run([os.path.join(build, "host", "bin", "tolvo-sample"), "--full-size", "--atlas",
             os.path.join(build, "sample-suite", "ChnBmp.bin"),
             os.path.join(TOP, "tools", "sample", "text"), suite])
        open(suite + ".done", "w").close()
    return suite


def build_ours(suite, peer):
    run(["cmake", "-S", TOP, "-B", peer,
         "-DCMAKE_TOOLCHAIN_FILE=%s" % os.path.join(TOP, "cmake", "toolchain-mingw32.cmake"),
         "-DPAYLOAD_DIR=%s" % suite], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", peer, "--target", "TolvoUsbSetup", "-j", str(os.cpu_count())],
        stdout=subprocess.DEVNULL)
    res = os.path.join(peer, "peer_install.res")
    run([WINDRES, "-c", "65001", "-I", os.path.join(TOP, "resources"),
         "-I", os.path.join(peer, "payload"), "-O", "coff",
         os.path.join(TOP, "bench", "peer_install.rc"), res])
    exe = os.path.join(peer, "peer_install.exe")
    zlib = subprocess.run([CROSS_CXX, "-print-file-name=libz.a"], check=True,
                          stdout=subprocess.PIPE).stdout.decode().strip()
    run([CROSS_CXX, "-O2", "-std=c++17", "-I", TOP, "-I", os.path.join(TOP, "resources"),
         os.path.join(TOP, "bench", "peer_install.cpp"), res,
         os.path.join(peer, "libtolvo_core.a"), os.path.join(peer, "libtolvo_libdeflate.a"), zlib,
         "-static", "-o", exe,
         "-lcomctl32", "-lcomdlg32", "-lole32", "-luuid", "-lshell32", "-lgdi32", "-luser32",
         "-lkernel32"])
    return os.path.join(peer, "TolvoUsbSetup.exe"), exe


def build_nsis(suite, peer):
    """An NSIS installer of the same files, names and attributes."""
    script = os.path.join(peer, "peer_nsis_zlib.nsi")
    exe = os.path.join(peer, "peer_nsis_zlib.exe")
    lines = ["Unicode true", "SetCompressor zlib", "Name \"Tolvo peer\"",
             "OutFile \"%s\"" % exe, "InstallDir \"E:\\TolvoUsb\"", "RequestExecutionLevel user",
             "SilentInstall silent", "Section", "  SetOutPath \"$INSTDIR\""]
    for row in catalogue.CATALOGUE:
        source = os.path.join(suite, row.name[4:] if row.name.startswith("%c:") else row.name)
        target = ("E:\\" + row.name[4:]) if row.name.startswith("%c:") else \
            "$INSTDIR\\" + row.name
        lines.append("  File \"/oname=%s\" \"%s\"" % (target, source))
        flags = [f for f, on in (("READONLY", row.read_only), ("HIDDEN", row.hidden)) if on]
        if flags:
            lines.append("  SetFileAttributes \"%s\" %s" % (target, "|".join(flags)))
    lines.append("SectionEnd")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    run(["makensis", "-V2", script], stdout=subprocess.DEVNULL)
    return exe


def fresh(path):
    if os.path.exists(path):
        subprocess.run(["chmod", "-R", "u+w", path], check=False)
        shutil.rmtree(path)
    os.makedirs(path)
    return path


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build, peer = os.path.abspath(args.build), os.path.abspath(args.peer)
    os.makedirs(peer, exist_ok=True)
    suite = full_size_suite(build, peer)
    ours_exe, bench_exe = build_ours(suite, peer)
    nsis_exe = build_nsis(suite, peer)

    display = Display()
    work = fresh(os.path.join(peer, "run"))
    m = Machine("en", build, work, display, os.path.join(build, "tests", "e2e", "e2e_probe.exe"))
    try:
        # Wine starts winemenubuilder for every shortcut it saves, a cost
        # Windows does not have: the bench's prefix copy goes without it
        # (the copy's file is a link of its own; the template keeps it).
        menubuilder = os.path.join(m.drive_c, "windows", "system32", "winemenubuilder.exe")
        if os.path.exists(menubuilder):
            os.remove(menubuilder)
        # Nor Wine's visual theme, whose progress bar Wine draws in software
        # at about 12 ms a repaint (bench/quiet-prefix.sh says more).
        subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "theme-off.sh"), m.prefix],
                       check=True)
        folder = os.path.join(m.drive_c, "peer")
        os.makedirs(folder)
        shutil.copy(bench_exe, os.path.join(folder, "peer_install.exe"))
        shutil.copy(nsis_exe, os.path.join(folder, "peer_nsis_zlib.exe"))
        inflated = os.path.join(folder, "inflated")
        os.makedirs(inflated)
        for row in catalogue.CATALOGUE:
            name = row.name[4:] if row.name.startswith("%c:") else row.name
            shutil.copy(os.path.join(suite, name), os.path.join(inflated, name))
        payload_bytes = sum(os.path.getsize(os.path.join(inflated, n)) for n in os.listdir(inflated))
        drive = os.path.join(work, "drive-e")
        subprocess.Popen(["wineserver", "-p"], env=m.env).wait()  # one server for all rounds
        m.wine(["cmd", "/c", "exit"], check=False)
        # Windows always has its desktop; Wine's would end between runs.
        desktop = hold_desktop(m)

        def ours():
            started = time.monotonic()
            result = m.wine(["C:\\peer\\peer_install.exe", "E"], timeout=600)
            whole = (time.monotonic() - started) * 1000
            code, inside = result.stdout.decode().split()
            if code != "1":
                raise SystemExit("peer_install failed")
            return {"ours-inside": float(inside), "ours-process": whole}

        def nsis():
            started = time.monotonic()
            m.wine(["C:\\peer\\peer_nsis_zlib.exe", "/S"], timeout=600)
            return {"nsis-zlib": (time.monotonic() - started) * 1000}

        def copy_wine():
            started = time.monotonic()
            m.wine(["xcopy", "/E", "/I", "/Q", "/Y", "C:\\peer\\inflated", "E:\\TolvoUsb"],
                   timeout=600, check=False)
            return {"copy-wine": (time.monotonic() - started) * 1000}

        def copy_host():
            started = time.monotonic()
            shutil.copytree(inflated, os.path.join(drive, "TolvoUsb"))
            return {"copy-host": (time.monotonic() - started) * 1000}

        contenders = [("ours", ours, 113), ("nsis", nsis, 113), ("copy-wine", copy_wine, 113),
                      ("copy-host", copy_host, 113)]
        times = {}
        for r in range(args.rounds):
            order = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
            for name, contender, files in order:
                fresh(drive)
                m.map_drive("E", drive)
                for key, value in contender().items():
                    times.setdefault(key, []).append(value)
                written = count_files(drive)
                if written < files:
                    raise SystemExit("%s wrote %d files, not %d" % (name, written, files))
        desktop.release()
        m.shutdown()
    finally:
        m.shutdown()
        display.close()

    med = {k: statistics.median(v) for k, v in times.items()}
    print("peer benchmark: full-size payload, %d files, %.1f MiB inflated, %d rounds"
          % (len(catalogue.CATALOGUE), payload_bytes / 1048576.0, args.rounds))
    for key in ("ours-inside", "ours-process", "nsis-zlib", "copy-wine", "copy-host"):
        print("  %-13s median %8.1f ms   (min %.1f, max %.1f)" % (
            key, med[key], min(times[key]), max(times[key])))
    ours_size, nsis_size = os.path.getsize(ours_exe), os.path.getsize(nsis_exe)
    print("  sizes: TolvoUsbSetup.exe %d bytes, NSIS zlib installer %d bytes" %
          (ours_size, nsis_size))
    print("ratios:")
    print("  ours (RunInstallation) / copy (Wine) %.2f" % (med["ours-inside"] / med["copy-wine"]))
    print("  NSIS zlib              / copy (Wine) %.2f" % (med["nsis-zlib"] / med["copy-wine"]))
    print("  copy (Wine)            / copy (host) %.2f" % (med["copy-wine"] / med["copy-host"]))
    print("goals: (winemenubuilder and the theme removed from the prefix; time ratios: medians of the rounds' own)")
    # Round by round: each of our runs against the NSIS run of its own round.
    def paired(ours_key):
        return statistics.median(o / n for o, n in zip(times[ours_key], times["nsis-zlib"]))
    goal("RunInstallation / NSIS zlib", paired("ours-inside"), 0.35)
    goal("whole process / NSIS zlib", paired("ours-process"), 0.45)
    goal("exe size / NSIS zlib installer", ours_size / nsis_size, 1.0)
    goal("exe size / zlib-inflater build", ours_size / ZLIB_BUILD_EXE_BYTES, 1.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
