#!/usr/bin/env python3
"""Runs end-to-end cases of the real installer under Wine.

  run_e2e.py --build BUILD_DIR --exe TolvoUsbSetup.exe --probe e2e_probe.exe CASE...

Each case gets a private Xvfb display, its own Wine prefixes (copied from a
prepared template of its system) and its own drive folders under
BUILD_DIR/e2e/runs/CASE; pictures go to BUILD_DIR/screenshots/. The last line
is the tally of checks, "N passed, N failed". Exit code 77 means the case
could not run here (for example no permission to mount a file system).
"""

import argparse
import os
import shutil
import sys
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases  # noqa: E402
from machine import Display, E2EError, Machine, e2e_root, log  # noqa: E402

SKIPPED = 77


class Skip(Exception):
    pass


class Context:
    def __init__(self, args):
        self.build_dir = os.path.abspath(args.build)
        self.exe = os.path.abspath(args.exe)
        self.probe_exe = os.path.abspath(args.probe)
        self.e2e_root = e2e_root(self.build_dir)
        default_pictures = (os.path.join(self.e2e_root, "screenshots") if os.environ.get("TOLVO_E2E_DIR")
                            else os.path.join(self.build_dir, "screenshots"))
        self.screenshot_root = os.path.abspath(args.screenshots or default_pictures)
        self.keep = args.keep
        self.passed = 0
        self.failed = 0
        self.failures = []
        self._display = None
        self.machines = []
        self.installers = []
        self.case = None
        self._picture_folders = set()

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            log("ok   %s" % name)
        else:
            self.failed += 1
            self.failures.append(name)
            log("FAIL %s%s" % (name, (": " + detail) if detail else ""))
        return bool(ok)

    def picture_folder(self, name):
        """BUILD/screenshots/NAME, emptied the first time this run uses it,
        so no picture of an earlier build is taken for a current one."""
        folder = os.path.join(self.screenshot_root, name)
        if folder not in self._picture_folders:
            shutil.rmtree(folder, ignore_errors=True)
            self._picture_folders.add(folder)
        os.makedirs(folder, exist_ok=True)
        return folder

    @property
    def display(self):
        if self._display is None:
            self._display = Display()
        return self._display

    def work(self, name):
        folder = os.path.join(self.e2e_root, "runs", self.case, name)
        if os.path.exists(folder):
            _unmount_below(folder)
            _make_writable(folder)
            shutil.rmtree(folder)
        os.makedirs(folder)
        return folder

    def machine(self, system, name):
        m = Machine(system, self.build_dir, self.work(name), self.display, self.probe_exe)
        self.machines.append(m)
        return m

    def start(self, machine, exe=None, beside=()):
        path = machine.install_exe(exe or self.exe, beside)
        inst = machine.start_installer(path)
        self.installers.append(inst)
        return inst

    def skip(self, reason):
        raise Skip(reason)

    def close(self, failed):
        for m in self.machines:
            if failed and m.prefix_alive():
                try:
                    m.screenshot().save_png(os.path.join(m.work, "failure.png"))
                    with open(os.path.join(m.work, "failure-windows.json"), "w") as f:
                        f.write(m.probe("windows", timeout=20, check=False))
                except Exception as error:  # best effort: the case has failed already
                    log("     (no failure picture: %s)" % error)
        for inst in self.installers:
            inst.kill()
        for m in self.machines:
            m.shutdown()
        if self._display is not None:
            self._display.close()
        if not failed and not self.keep:
            for m in self.machines:
                shutil.rmtree(m.prefix, ignore_errors=True)


def _unmount_below(folder):
    with open("/proc/mounts") as mounts:
        points = [line.split()[1] for line in mounts]
    for point in sorted(points, reverse=True):
        if point.startswith(os.path.abspath(folder) + "/"):
            os.system("umount -l '%s' 2>/dev/null" % point)


def _make_writable(folder):
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            try:
                os.chmod(os.path.join(root, name), 0o755)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--keep", action="store_true", help="keep the prefixes of passing runs")
    parser.add_argument("cases", nargs="+", choices=sorted(cases.CASES))
    args = parser.parse_args()
    skipped = []
    total_passed = total_failed = 0
    for name in args.cases:
        ctx = Context(args)
        ctx.case = name
        started = time.monotonic()
        log("== %s" % name)
        aborted = False
        try:
            cases.CASES[name](ctx)
        except Skip as reason:
            log("skipped: %s" % reason)
            skipped.append(name)
        except E2EError as error:
            ctx.check("%s ran to its end" % name, False, str(error))
            aborted = True
        except Exception:
            ctx.check("%s ran to its end" % name, False, traceback.format_exc())
            aborted = True
        finally:
            ctx.close(aborted or ctx.failed > 0)
        log("== %s: %d passed, %d failed in %.0f s" % (name, ctx.passed, ctx.failed,
                                                       time.monotonic() - started))
        total_passed += ctx.passed
        total_failed += ctx.failed
    print("%d passed, %d failed" % (total_passed, total_failed), flush=True)
    if total_failed:
        return 1
    if skipped and not total_passed:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
