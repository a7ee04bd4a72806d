"""Steps of the wizard as a user takes them, with what each step must show."""

import hashlib
import json
import os
import time

import legibility
from machine import MESSAGE_TITLE, E2EError, control, visible_ids, wait_until

PAGE_CONTROLS = {
    0: [1002, 1006, 1003, 1016, 1038],
    1: [1015, 1017, 1018, 1007, 1008],
    2: [1010],
    3: [1030, 1031],
}
ALL_PAGE_CONTROLS = {i for ids in PAGE_CONTROLS.values() for i in ids} | {1014, 1019}

DRIVE_LETTER_MESSAGE = ("请填好USB盘号.", "Please put in USB drive letter.")
ANSWER_MESSAGE = ("请您回答提问.", "Please select a choice.")
FOLDER_MESSAGE = ("无法建目录。请检查所列目录是否合法（注意：子目录只能在已存在的目录下建）。",
                  "Cannot create folder! Please check folder path.")
SUCCESS_MESSAGE = ("祝贺您：安装顺利完成！", "Congratulations! Installation Success!")
FAILURE_MESSAGE = ("安装失败！请检查一下系统后，再重新安装。谢谢！",
                   "Installation failed. Please check your system (quit all Tolvo applications) "
                   "and try again.")
# A failure whose roll-back the drive refused in part (a pulled drive).
UNFINISHED_MESSAGE = ("安装失败，旧版本也未能完全恢复。请在此盘上再运行一次安装程序，以完成恢复。",
                      "Installation failed, and the old suite could not be put back whole. Run the installer on "
                      "this drive again to finish putting it back.")
WORD_BASE_MESSAGE = ("安装目录有老词库。是否安装新词库(会冲掉老词库)?",
                     "Old CiKu (Word Base) is detected. Replace it with new CiKu?")


def page_of(window):
    """The page whose controls are all shown while those of the others are hidden."""
    shown = visible_ids(window)
    for page, ids in PAGE_CONTROLS.items():
        others = ALL_PAGE_CONTROLS - set(ids) - ({1014, 1019} if page == 2 else set())
        if set(ids) <= shown and not (others & shown):
            return page
    return None


class Walk:
    """One run of the installer with the checks and pictures of its steps."""

    def __init__(self, ctx, machine, installer, name):
        self.ctx = ctx
        self.machine = machine
        self.inst = installer
        self.name = name
        self.shots = []
        self.shot_dir = ctx.picture_folder(name)

    # ---- state -------------------------------------------------------------
    def wizard(self, timeout=20, what=None, condition=None):
        return self.inst.wizard(condition, timeout, what)

    def wait_page(self, page, timeout=15, extra=None):
        def on_page(w):
            return page_of(w) == page and (extra is None or extra(w))
        return self.inst.wizard(on_page, timeout, "wizard page %d" % page)

    def text(self, window, control_id):
        return legibility.ansi_text(control(window, control_id)["text"], self.machine.acp())

    # ---- pictures ------------------------------------------------------------
    def shot(self, label, window, kind="wizard", extra=None):
        """Saves the window's picture and state; legibility checks read them later."""
        picture = self.inst.picture(window)
        number = len(self.shots) + 1
        base = os.path.join(self.shot_dir, "%02d-%s" % (number, label))
        picture.save_png(base + ".png")
        with open(base + ".json", "w") as f:
            json.dump({"kind": kind, "window": window, "extra": extra or {}}, f, ensure_ascii=False)
        self.shots.append({"label": label, "kind": kind, "picture": picture, "window": window,
                           "extra": extra or {}, "path": base + ".png"})
        return picture

    def drop_last_shot(self):
        """Forgets the last picture taken, and its files."""
        shot = self.shots.pop()
        for path in (shot["path"], shot["path"][:-len(".png")] + ".json"):
            if os.path.exists(path):
                os.remove(path)

    # ---- messages ------------------------------------------------------------
    def expect_message(self, expected, label, style=0, timeout=30):
        """Waits for the message dialog and checks its two lines and buttons."""
        message = self.inst.wait_window(MESSAGE_TITLE, timeout=timeout)
        # The dialog lays itself out in WM_INITDIALOG; wait for its buttons.
        buttons = {6, 7} if style == 4 else {1}
        message = self.inst.wait_window(
            MESSAGE_TITLE, lambda w: buttons <= visible_ids(w), 10,
            "buttons %s of the message" % sorted(buttons))
        chinese = self.text(message, 1013)
        # A line wider than half the screen is broken over lines (CR LF after a blank or a backslash).
        english = control(message, 1028)["text"].replace("\r\n", "")
        self.ctx.check("%s: message reads '%s' / '%s'" % (self.name, expected[0], expected[1]),
                       chinese == expected[0] and english == expected[1],
                       "shown: '%s' / '%s'" % (chinese, english))
        shown = visible_ids(message) & {1, 2, 6, 7}
        self.ctx.check("%s: message %s has buttons %s" % (self.name, label, sorted(buttons)),
                       shown == buttons, "visible buttons %s" % sorted(shown))
        self.shot("message-" + label, message, "message", {"chinese": expected[0]})
        return message

    def answer(self, message, button, how="mouse"):
        if how == "mouse":
            self.inst.click(message, button)
        else:
            self.inst.key(how)
        # Watch the X window, not the dialog: after the word-base question the
        # installer is busy and answers no probe, but the dialog is gone from
        # the screen before the installation goes on.
        wait_until("the message to close", lambda: self.inst.exited() or
                   not self.machine.visible_x_windows(MESSAGE_TITLE), 20, 0.05)

    # ---- page actions ----------------------------------------------------------
    def start(self):
        w = self.wait_page(0, timeout=30)
        return w

    def set_drive_text(self, text):
        """Replaces the drive-letter text as a user would (Wine's edit has no Ctrl+A)."""
        self.inst.key("End", "shift+Home", "BackSpace")
        self.inst.type(text)

    def to_page1(self, letter="e"):
        w = self.wait_page(0)
        self.inst.click(w, 1002)
        self.set_drive_text(letter)
        self.inst.wizard(lambda w: self.text(w, 1002).upper() == letter.upper(), 10,
                         "drive text %s" % letter.upper())
        w = self.wait_page(0)
        self.inst.click(w, 1001)
        return self.wait_page(1)

    def answer_ok(self, w):
        self.inst.click(w, 1007, (0.1, 0.5))
        return self.inst.wizard(lambda w: control(w, 1007).get("checked") == 1, 10,
                                "answer 1007 checked")

    def to_page2(self, w):
        w = self.answer_ok(w)
        self.inst.click(w, 1001)
        return self.wait_page(2)

    def to_page3(self, w):
        self.inst.click(w, 1001)
        return self.wait_page(3)

    def pick_language(self, w, index, shot=None):
        """Opens the language list with the mouse and clicks entry `index`."""
        self.inst.click(w, 1031)
        def dropped():
            for top in self.inst.top_windows():
                if top["class"] == "ComboLBox" and top["visible"]:
                    return top
            return None
        box = wait_until("the language list to drop down", dropped, 10)
        if shot:
            w = self.inst.wizard(lambda w: control(w, 1031).get("dropped") == 1, 10,
                                 "the language list open")
            self.shot(shot, w, extra={"dropdown": box})
        left, top, right, bottom = box["client"]
        self.inst.click_at((left + right) // 2, top + 23 * index + 11)
        return self.inst.wizard(lambda w: control(w, 1031).get("selected") == index, 10,
                                "language entry %d selected" % index)

    def install(self, w):
        """Presses Agree/Install; returns the moment of the click."""
        return self.inst.click(w, 1001)

    def wait_result(self, clicked, expected, label, minimum=5.0, timeout=120):
        """Waits for the result message; it must come no sooner than `minimum` s."""
        seen = wait_until("the result message", lambda: (self.machine.visible_x_windows(
            MESSAGE_TITLE) or self.inst.exited()) and time.monotonic(), timeout, 0.03)
        if self.inst.exited():
            raise E2EError("the installer ended (exit code %d) instead of showing a message"
                           % self.inst.process.returncode)
        waited = seen - clicked
        if minimum:
            self.ctx.check("%s: result message %.2f s after the click (at least %.1f s)"
                           % (self.name, waited, minimum), waited >= minimum,
                           "shown after %.2f s" % waited)
        return self.expect_message(expected, label)

    def finish(self, message, expect_code=0, how="mouse"):
        self.inst.click(message, 1) if how == "mouse" else self.inst.key(how)
        code = self.inst.wait_exit(30)
        self.ctx.check("%s: exit code %d" % (self.name, expect_code), code == expect_code,
                       "exit code %d" % code)
        return code


# ---- drive state ---------------------------------------------------------------

def snapshot(folder):
    """Every entry under a host folder: content hash, mode and DOS attributes;
    a link as the name it holds (followed, a link whose target has gone
    would stop the walk)."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                state[rel] = ("link", os.readlink(path))
                continue
            try:
                attrib = os.getxattr(path, "user.DOSATTRIB")
            except OSError:
                attrib = b""
            if os.path.isdir(path):
                state[rel] = ("dir", os.stat(path).st_mode, attrib)
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                state[rel] = (digest, os.stat(path).st_mode, attrib)
    return state


def describe_difference(before, after):
    changes = []
    for rel in sorted(set(before) | set(after)):
        if rel not in after:
            changes.append("removed " + rel)
        elif rel not in before:
            changes.append("added " + rel)
        elif before[rel] != after[rel]:
            changes.append("changed " + rel)
    return ", ".join(changes[:8]) + (" ..." if len(changes) > 8 else "")


def trained_word_base():
    """A word base the user has trained: bytes no payload has, the index
    starting with a byte of bit 7 set (which is what makes the installer ask)."""
    return {
        "CiZuFlat.igb": b"trained phrases \x01\x02\x03" * 50,
        "pycizudic.idx": b"\x9c" + b"trained index \xff\xfe" * 40,
        "py2_3ZiCi1stZuMu.idx": b"trained initials \x00\x80" * 30,
    }


def seed_word_base(drive_folder, files=None):
    folder = os.path.join(drive_folder, "TolvoUsb")
    os.makedirs(folder, exist_ok=True)
    files = files or trained_word_base()
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return files


def check_word_base(ctx, label, drive_folder, files):
    for name, data in files.items():
        path = os.path.join(drive_folder, "TolvoUsb", name)
        try:
            with open(path, "rb") as f:
                now = f.read()
        except OSError:
            now = None
        ctx.check("%s: kept word base %s byte for byte" % (label, name), now == data,
                  "missing" if now is None else "%d bytes, differs" % len(now))
