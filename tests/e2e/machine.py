"""A Windows machine for the end-to-end tests: a private Xvfb display, a
32-bit Wine prefix with a virtual desktop and a fontconfig of its own, drive
letters mapped to folders, and the installer started as a user would start
it (C:\\Setup\\TolvoUsbSetup.exe), driven with real X input events.

Two kinds of Windows are modelled:
  en  an English Windows without Chinese support: code page 1252 and no
      font that covers GB2312 visible to Wine;
  zh  a Chinese Windows: code page 936 and a CJK font from a Debian fonts
      package, mapped for the installer's sample font.
"""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import time

import pixels

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

WIZARD_TITLE = "Tolvoran Chinese Input Engine Installer"
MESSAGE_TITLE = "Nimbrel Install Message"

DESKTOP_SIZE = (1024, 768)
# Longer than the platform's double-click time (500 ms by default).
DOUBLE_CLICK_SECONDS = 0.6

# Fonts an English Windows has; the Chinese one adds WenQuanYi Micro Hei.
BASE_FONT_DIRS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/wine/fonts"]
CJK_FONT_DIR = "/usr/share/fonts/truetype/wqy"
CJK_SAMPLE_FACE = "WenQuanYi Micro Hei Mono"

SYSTEMS = {
    "en": {"locale": "en_US.UTF-8", "font_dirs": BASE_FONT_DIRS, "acp": 1252},
    "zh": {"locale": "zh_CN.UTF-8", "font_dirs": BASE_FONT_DIRS + [CJK_FONT_DIR], "acp": 936},
}


class E2EError(AssertionError):
    pass


def log(text):
    print(text, flush=True)


def wait_until(what, predicate, timeout, interval=0.1):
    """Polls predicate() until it returns something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Display:
    """A private Xvfb server, so no other program's windows take our clicks."""

    def __init__(self):
        # Many servers starting at once can race for one display number,
        # and the loser exits: start another.
        for _ in range(3):
            if self._start():
                return
        raise E2EError("Xvfb did not start")

    def _start(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % DESKTOP_SIZE, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.process.kill()
            self.process.wait()
            return False
        self.name = ":" + number.decode().strip()
        return True

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def _fontconfig(path, font_dirs, cache):
    dirs = "\n".join("  <dir>%s</dir>" % d for d in font_dirs)
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                "<fontconfig>\n%s\n  <cachedir>%s</cachedir>\n</fontconfig>\n" % (dirs, cache))


def _base_environment():
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE", "WINEPREFIX", "WINEDEBUG",
                                                  "WINEARCH", "WINEDLLOVERRIDES", "FONTCONFIG_FILE",
                                                  "DISPLAY", "WINELOADER", "WINESERVER"))}
    env.update({"WINEARCH": "win32", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
    return env


def system_environment(system, work):
    """Environment of a Wine process of `system`, with its fontconfig in `work`."""
    settings = SYSTEMS[system]
    fonts = os.path.join(work, "fonts-%s.conf" % system)
    if not os.path.exists(fonts):
        _fontconfig(fonts, settings["font_dirs"], os.path.join(work, "fontcache-%s" % system))
    env = _base_environment()
    env.update({"LANG": settings["locale"], "LC_ALL": settings["locale"],
                "FONTCONFIG_FILE": fonts})
    return env


def _run_quiet(args, env, timeout=120):
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=timeout, check=False)


def e2e_root(build_dir):
    """Where the prefixes, runs and fontconfigs of the cases go: BUILD/e2e,
    or TOLVO_E2E_DIR (a run as another user, who cannot write the build tree)."""
    return os.environ.get("TOLVO_E2E_DIR") or os.path.join(build_dir, "e2e")


def template_prefix(system, e2e_root, display):
    """The prepared prefix of `system`, made once per build tree (10-15 s)."""
    template = os.path.join(e2e_root, "template-%s" % system)
    os.makedirs(e2e_root, exist_ok=True)
    with open(os.path.join(e2e_root, "template-%s.lock" % system), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(template, ".e2e-ready")):
            return template
        shutil.rmtree(template, ignore_errors=True)
        env = system_environment(system, e2e_root)
        env.update({"WINEPREFIX": template, "DISPLAY": display.name})
        log("e2e: preparing the %s prefix (once per build tree)" % system)
        _run_quiet(["wineboot", "-i"], env, 300)
        _run_quiet(["wineserver", "-w"], env)
        regs = [
            # A virtual desktop: windows get their frames and hiding one
            # does not stall; the desktop fills the display exactly.
            ("HKCU\\Software\\Wine\\Explorer", "Desktop", "Default"),
            ("HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "%dx%d" % DESKTOP_SIZE),
        ]
        if system == "zh":
            # The sample font is "Courier New" with GB2312_CHARSET; a Chinese
            # Windows maps it to its CJK monospace font.
            regs.append(("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                         "Courier New,134", CJK_SAMPLE_FACE + ",134"))
        for key, name, value in regs:
            _run_quiet(["wine", "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                       env)
        _run_quiet(["wineserver", "-w"], env)
        users = os.path.join(template, "drive_c", "users")
        for user in os.listdir(users):
            for entry in os.listdir(os.path.join(users, user)):
                path = os.path.join(users, user, entry)
                if os.path.islink(path):
                    os.unlink(path)
                    os.mkdir(path)
        # Debian's Wine uses the fonts of fonts-wine only from the prefix.
        fonts = os.path.join(template, "drive_c", "windows", "Fonts")
        for name in os.listdir("/usr/share/wine/fonts"):
            target = os.path.join(fonts, name)
            if not os.path.exists(target):
                shutil.copy(os.path.join("/usr/share/wine/fonts", name), target)
        # The drives of a test are its own; Z: would show the whole host.
        for name in os.listdir(os.path.join(template, "dosdevices")):
            if name != "c:":
                os.unlink(os.path.join(template, "dosdevices", name))
        open(os.path.join(template, ".e2e-ready"), "w").close()
        return template


def copy_prefix(template, target):
    """A private copy of a prefix: the big system folder as hard links (no
    test writes there), everything else copied."""
    system32 = os.path.join("drive_c", "windows", "system32")
    shutil.copytree(template, target, symlinks=True,
                    ignore=lambda folder, names: ["system32"]
                    if os.path.relpath(folder, template) == os.path.dirname(system32) else [])
    subprocess.run(["cp", "-al", os.path.join(template, system32), os.path.join(target, system32)],
                   check=True)


class Machine:
    """One Windows machine of one system for one test run."""

    def __init__(self, system, build_dir, work, display, probe_exe):
        self.system = system
        self.build_dir = build_dir
        self.work = work
        self.display = display
        self.e2e_root = e2e_root(build_dir)
        template = template_prefix(system, self.e2e_root, display)
        self.prefix = os.path.join(work, "prefix")
        shutil.rmtree(self.prefix, ignore_errors=True)
        copy_prefix(template, self.prefix)
        self.env = system_environment(system, self.e2e_root)
        self.env.update({"WINEPREFIX": self.prefix, "DISPLAY": display.name})
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.windows_folder = os.path.join(self.drive_c, "windows")
        os.makedirs(os.path.join(self.drive_c, "e2e"), exist_ok=True)
        shutil.copy(probe_exe, os.path.join(self.drive_c, "e2e", "e2e_probe.exe"))
        self.drives = {}
        self.offset = None
        self._facts = None
        self.installers = []

    # ---- drives ------------------------------------------------------------
    def map_drive(self, letter, folder):
        letter = letter.lower()
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(self.prefix, "dosdevices", letter + ":")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.path.abspath(folder), link)
        self.drives[letter.upper()] = os.path.abspath(folder)
        return folder

    def host_path(self, windows_path):
        """Linux path of a Windows path on a mapped drive or on C:."""
        drive, rest = windows_path[0].upper(), windows_path[2:].replace("\\", "/").lstrip("/")
        root = self.drive_c if drive == "C" else self.drives[drive]
        return os.path.join(root, rest)

    # ---- programs ------------------------------------------------------------
    def wine(self, args, timeout=60, check=True):
        """Runs a Windows program to its end. Its output goes through files,
        not pipes: the wineserver and the desktop process that the first
        program of a prefix starts keep every inherited pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(["wine"] + args, env=self.env, stdout=out, stderr=err,
                                       stdin=subprocess.DEVNULL)
            try:
                code = process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise E2EError("wine %s did not end within %d s" % (" ".join(args), timeout))
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(args, code, out.read(), err.read())
        if check and result.returncode != 0:
            raise E2EError("wine %s failed (%d): %s" % (" ".join(args), result.returncode,
                                                         result.stderr.decode(errors="replace")[-500:]))
        return result

    def probe(self, *args, timeout=60, check=True):
        result = self.wine(["C:\\e2e\\e2e_probe.exe"] + list(args), timeout=timeout, check=check)
        return result.stdout.decode("utf-8", errors="replace")

    def windows(self):
        return json.loads(self.probe("windows"))["windows"]

    def system_facts(self):
        if self._facts is None:
            self._facts = json.loads(self.probe("system"))
        return self._facts

    def acp(self):
        return self.system_facts()["acp"]

    def resources(self, exe_path):
        """Every "TEXT" resource of an installer, by id, as stored (zlib)."""
        folder = os.path.join(self.drive_c, "e2e", "resources")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.probe("resource-dump", exe_path, "C:\\e2e\\resources")
        found = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                found[int(name.split(".")[0])] = f.read()
        shutil.rmtree(folder)
        return found

    def tree(self, windows_folder):
        """{relative path: (attributes, size)} of everything under a folder."""
        entries = {}
        for line in self.probe("tree", windows_folder).splitlines():
            attributes, size, path = line.split(" ", 2)
            entries[path] = (int(attributes, 16), int(size))
        return entries

    def link(self, windows_path):
        return json.loads(self.probe("link", windows_path))

    def put_file(self, windows_path, data):
        path = self.host_path(windows_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def install_exe(self, exe, extra_files=()):
        """Puts the installer (and files meant to sit beside it) into C:\\Setup."""
        setup = os.path.join(self.drive_c, "Setup")
        os.makedirs(setup, exist_ok=True)
        shutil.copy(exe, os.path.join(setup, "TolvoUsbSetup.exe"))
        for name, data in extra_files:
            with open(os.path.join(setup, name), "wb") as f:
                f.write(data)
        return "C:\\Setup\\TolvoUsbSetup.exe"

    def start_installer(self, exe_path="C:\\Setup\\TolvoUsbSetup.exe", args=(), cwd=None):
        installer = Installer(self, exe_path, args, cwd)
        self.installers.append(installer)
        return installer

    def prefix_alive(self):
        return any(not i.exited() for i in self.installers)

    def shutdown(self):
        _run_quiet(["wineserver", "-k"], self.env, 30)

    # ---- X input -------------------------------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, timeout=30)

    def calibrate(self):
        """Offset from Win32 screen coordinates to X root coordinates,
        measured by moving the X pointer and asking Windows where it is."""
        if self.offset is None:
            samples = []
            for x, y in ((300, 200), (611, 433)):
                self.xdotool("mousemove", x, y)
                time.sleep(0.15)
                wx, wy = (int(v) for v in self.probe("cursor").split())
                samples.append((x - wx, y - wy))
            if samples[0] != samples[1]:
                raise E2EError("screen mapping is not a plain offset: %r" % samples)
            self.offset = samples[0]
            log("e2e: X root = Win32 screen + (%d, %d)" % self.offset)
        return self.offset

    def to_root(self, x, y):
        dx, dy = self.calibrate()
        return x + dx, y + dy

    def screenshot(self):
        return pixels.capture(self.env)

    def search_x_windows(self, name_pattern):
        """The mapped X windows whose name matches `name_pattern`.

        xdotool walks the window tree one request at a time, and a window
        destroyed during the walk (Wine's helpers come and go) ends it with an
        X error and a partial list. Such a walk is no answer: it is asked
        again, and a search that never completes is an error, never an
        empty screen. (A search that finds nothing exits 1 with nothing on
        stderr.)"""
        for _ in range(20):
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                                    env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=30)
            if result.returncode in (0, 1) and not result.stderr.strip():
                return result.stdout.split()
            time.sleep(0.05)
        raise E2EError("xdotool search %r never completed: %s"
                       % (name_pattern, result.stderr.decode(errors="replace").strip()[:200]))

    def visible_x_windows(self, title):
        return self.search_x_windows("^%s$" % title)


class ProbeHolder:
    """The probe holding something (`command` and its arguments) as another
    program would, until the marker file it writes on C: is removed."""

    def __init__(self, m, what, command, marker):
        self.m = m
        self.marker = marker
        self.process = subprocess.Popen(["wine", "C:\\e2e\\e2e_probe.exe"] + list(command) + [marker],
                                        env=m.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("%s to be held" % what,
                   lambda: os.path.exists(m.host_path(marker)) or self.process.poll() is not None, 30)
        if self.process.poll() is not None:
            raise E2EError("the probe could not hold %s" % what)

    def release(self):
        path = self.m.host_path(self.marker)
        if os.path.exists(path):
            os.unlink(path)
        self.process.wait(30)


def hold_desktop(m):
    """An idle program that keeps the prefix's desktop, as a logged-in
    Windows session always has one: without it Wine ends its desktop process
    a few seconds after the last program that used it, and the next program
    that asks for a device context waits 0.3-0.5 s for a new one. The
    benchmarks hold it so that no contender pays for a start Windows does
    not have."""
    return ProbeHolder(m, "the desktop", ["hold-desktop"], "C:\\e2e\\holding-desktop")


class Installer:
    """The running installer process, and what a user does with it."""

    def __init__(self, machine, exe_path, args=(), cwd=None):
        self.machine = machine
        # Started from its own folder, as a double-click in Explorer would,
        # unless the current directory is given as a Windows path.
        folder = machine.host_path(cwd) if cwd else os.path.dirname(machine.host_path(exe_path))
        self.process = subprocess.Popen(["wine", exe_path] + list(args), env=machine.env,
                                        cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.started = time.monotonic()

    # ---- state ---------------------------------------------------------------
    def exited(self):
        return self.process.poll() is not None

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EError("the installer did not end within %d s" % timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def top_windows(self):
        if self.exited():
            raise E2EError("the installer ended unexpectedly with exit code %d"
                           % self.process.returncode)
        return self.machine.windows()

    def find(self, title, windows=None, busy_ok=False):
        """The dialog with this caption. A window whose thread did not answer
        in time (busy painting or installing) reports no live state, so it
        counts as not there yet unless busy_ok."""
        for w in windows if windows is not None else self.top_windows():
            if w["class"] == "#32770" and w["text"] == title and (busy_ok or w["text_live"]):
                return w
        return None

    def wait_window(self, title, condition=None, timeout=20, what=None):
        def ready():
            w = self.find(title)
            if w is not None and (condition is None or condition(w)):
                return w
            return None
        return wait_until(what or ("window '%s'" % title), ready, timeout)

    def chooser(self, condition=None, timeout=20):
        """The folder chooser: the common dialog on the installer's own
        template, known by its controls (the platform sets the caption)."""
        def ready():
            for w in self.top_windows():
                ids = {c["id"] for c in w.get("children", [])}
                if (w["class"] == "#32770" and w["text_live"] and {1121, 1137, 1008, 1010} <= ids
                        and (condition is None or condition(w))):
                    return w
            return None
        return wait_until("the folder chooser", ready, timeout)

    def wizard(self, condition=None, timeout=20, what=None):
        return self.wait_window(WIZARD_TITLE, condition, timeout, what)

    def message(self, timeout=20):
        return self.wait_window(MESSAGE_TITLE, timeout=timeout)

    def wait_no_window(self, title, timeout=20):
        wait_until("window '%s' to close" % title,
                   lambda: self.exited() or self.find(title) is None, timeout)

    # ---- input ---------------------------------------------------------------
    def _pointer_home(self):
        # Keys go to the X window under the pointer; keep it on the desktop.
        x, y = self.machine.to_root(DESKTOP_SIZE[0] - 5, DESKTOP_SIZE[1] - 5)
        self.machine.xdotool("mousemove", x, y)

    def key(self, *keys):
        self._pointer_home()
        for k in keys:
            self.machine.xdotool("key", "--delay", "30", k)
            time.sleep(0.05)

    def type(self, text):
        self._pointer_home()
        self.machine.xdotool("type", "--delay", "40", text)

    def click_at(self, x, y):
        """One click; returns the moment of the press. A second click on the
        same spot within the double-click time would be a double-click
        (which Next ignores), and the buttons of a page that a click brought
        take no click within that time anywhere, so it waits that out first."""
        rx, ry = self.machine.to_root(x, y)
        last = getattr(self, "_last_click", None)
        if last:
            time.sleep(max(0.0, last[0] + DOUBLE_CLICK_SECONDS - time.monotonic()))
        self.machine.xdotool("mousemove", rx, ry)
        time.sleep(0.05)
        pressed = time.monotonic()
        self.machine.xdotool("click", "1")
        self._last_click = (time.monotonic(), rx, ry)
        return pressed

    def double_click(self, window, control_id):
        """Two clicks 80 ms apart in the middle of a control, as a user's
        double-click; returns the moment of the first press."""
        return self._quick_clicks(window, control_id, 2, wait_first=False)

    def triple_click(self, window, control_id):
        """Three clicks 80 ms apart in the middle of a control, as a user's
        triple click, once the double-click time after the last click has
        passed; returns the moment of the first press."""
        return self._quick_clicks(window, control_id, 3, wait_first=True)

    def _quick_clicks(self, window, control_id, count, wait_first):
        left, top, right, bottom = control(window, control_id)["rect"]
        rx, ry = self.machine.to_root((left + right) // 2, (top + bottom) // 2)
        last = getattr(self, "_last_click", None)
        if wait_first and last:
            time.sleep(max(0.0, last[0] + DOUBLE_CLICK_SECONDS - time.monotonic()))
        self.machine.xdotool("mousemove", rx, ry)
        time.sleep(0.05)
        pressed = time.monotonic()
        self.machine.xdotool("click", "--repeat", str(count), "--delay", "80", "1")
        self._last_click = (time.monotonic(), rx, ry)
        return pressed

    def hold_key(self, key, seconds, during=None):
        """Holds a key down for `seconds`, long enough for the keyboard to
        repeat it, calling `during()` meanwhile; then lets it go."""
        self._pointer_home()
        self.machine.xdotool("keydown", key)
        try:
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if during:
                    during()
                time.sleep(0.03)
        finally:
            self.machine.xdotool("keyup", key)

    def click(self, window, control_id, where=(0.5, 0.5)):
        c = control(window, control_id)
        if not c["visible"]:
            raise E2EError("control %d of '%s' is hidden; a user cannot click it"
                           % (control_id, window["text"]))
        left, top, right, bottom = c["rect"]
        return self.click_at(int(left + (right - left) * where[0]),
                             int(top + (bottom - top) * where[1]))

    def drag_window(self, window, dx, dy):
        """Moves a window by its caption with the mouse, as a user drags it."""
        left, top, right, bottom = window["rect"]
        client_top = window["client"][1]
        x, y = self.machine.to_root(left + 60, top + (client_top - top) // 2)
        self.machine.xdotool("mousemove", x, y)
        time.sleep(0.1)
        self.machine.xdotool("mousedown", "1")
        steps = 10
        for i in range(1, steps + 1):
            time.sleep(0.05)
            self.machine.xdotool("mousemove", x + dx * i // steps, y + dy * i // steps)
        time.sleep(0.2)
        self.machine.xdotool("mouseup", "1")
        self._last_click = (time.monotonic(), x + dx, y + dy)

    def close_box(self, window):
        """Clicks the close box of a window's caption."""
        left, top, right, bottom = window["rect"]
        client_top = window["client"][1]
        self.click_at(right - 12, top + (client_top - top) // 2 + 1)

    # ---- pictures ------------------------------------------------------------
    def picture(self, window, settle=3.0):
        """Screenshot of a window once its picture has stopped changing."""
        left, top, right, bottom = window["rect"]
        rx, ry = self.machine.to_root(left, top)
        box = (rx, ry, rx + right - left, ry + bottom - top)
        previous = None
        deadline = time.monotonic() + settle
        while True:
            shot = self.machine.screenshot().crop(box)
            if previous is not None and shot.data == previous.data:
                return shot
            if time.monotonic() > deadline:
                return shot
            previous = shot
            time.sleep(0.15)


def control(window, control_id):
    for c in window["children"]:
        if c["id"] == control_id:
            return c
    raise E2EError("window '%s' has no control %d" % (window["text"], control_id))


def visible_ids(window):
    return {c["id"] for c in window["children"] if c["visible"]}
