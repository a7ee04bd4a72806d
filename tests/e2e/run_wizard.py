#!/usr/bin/env python3
"""Runs the built installer the way scripts/run.sh promises.

  run_wizard.py --build BUILD --exe EXE --probe PROBE --interactive
      opens the wizard on the caller's display for the user, on an English
      Windows without a CJK font, with drive E: mapped to BUILD/drive-e;
  run_wizard.py --build BUILD --exe EXE --probe PROBE --walk
      walks the wizard with its default answers (drive E, "the Chinese above
      displays correctly", the licence as shown, the language as offered)
      on a private Xvfb display, and leaves the installed drive in
      BUILD/drive-e and a picture of every page and message in
      BUILD/screenshots/run/.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from machine import Display, E2EError, Machine, log  # noqa: E402
from walk import DRIVE_LETTER_MESSAGE, SUCCESS_MESSAGE, Walk  # noqa: E402


class UserDisplay:
    def __init__(self, name):
        self.name = name

    def close(self):
        pass


class Report:
    """What the walk saw, line by line."""

    def __init__(self, screenshot_root):
        self.screenshot_root = screenshot_root
        self.failed = 0

    def picture_folder(self, name):
        folder = os.path.join(self.screenshot_root, name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def check(self, name, ok, detail=""):
        log(("ok   %s" if ok else "FAIL %s") % name + ("" if ok or not detail else ": " + detail))
        self.failed += 0 if ok else 1
        return ok


def fresh_folder(path):
    if os.path.exists(path):
        subprocess.run(["chmod", "-R", "u+w", path], check=False)
        shutil.rmtree(path)
    os.makedirs(path)
    return path


def default_walk(run, inst):
    w = run.start()
    run.shot("page0", w)
    inst.key("Return")
    message = run.expect_message(DRIVE_LETTER_MESSAGE, "drive-letter")
    run.answer(message, 1)
    w = run.to_page1("e")
    run.shot("page1", w)
    w = run.answer_ok(w)
    inst.click(w, 1001)
    w = run.wait_page(2)
    run.shot("page2", w)
    w = run.to_page3(w)
    run.shot("page3", w)
    clicked = run.install(w)
    message = run.wait_result(clicked, SUCCESS_MESSAGE, "result")
    return run.finish(message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--interactive", action="store_true")
    mode.add_argument("--walk", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = fresh_folder(os.path.join(build, "e2e", "run"))
    drive = fresh_folder(os.path.join(build, "drive-e"))
    screenshots = os.path.join(build, "screenshots")
    display = UserDisplay(os.environ["DISPLAY"]) if args.interactive else Display()
    m = Machine("en", build, work, display, os.path.abspath(args.probe))
    inst = None
    try:
        m.map_drive("E", drive)
        exe = m.install_exe(os.path.abspath(args.exe))
        inst = m.start_installer(exe)
        if args.interactive:
            log("run: the wizard is open; drive E: is %s" % drive)
            code = inst.wait_exit(24 * 3600)
            log("run: the installer ended with exit code %d" % code)
            return 0
        fresh_folder(os.path.join(screenshots, "run"))
        report = Report(screenshots)
        code = default_walk(Walk(report, m, inst, "run"), inst)
        installed = sum(len(files) for _, _, files in os.walk(drive))
        log("run: exit code %d; %d files on drive E: in %s; pictures in %s" % (
            code, installed, drive, os.path.join(screenshots, "run")))
        return 0 if code == 0 and not report.failed else 1
    except E2EError as error:
        log("run: %s" % error)
        return 1
    finally:
        if inst is not None:
            inst.kill()
        m.shutdown()
        display.close()
        shutil.rmtree(m.prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
