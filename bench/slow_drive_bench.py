#!/usr/bin/env python3
"""Slow-drive benchmark: the full-size payload installed onto a drive that
writes like a USB stick without write-back caching (bench/slowdrive.py:
data written and read held at set bandwidths, each metadata update for a set
latency, all in arrival order), mapped as E: in one Wine prefix, side by
side in one run:

  raw copy    cp -r of the inflated files onto the drive (the host, no Wine)
  floor       install_bench.exe floor: one-shot libdeflate inflate, one write
              and, for a flagged row, one attribute call per file
  /S          TolvoUsbSetup.exe /S /D=E
  NSIS        the peer bench's NSIS zlib installer of the same files, /S

each onto an empty drive (fresh) and over a full older suite (reinstall:
every file holds other bytes of its own size, bits and links in place), and
/S over the same suite installed with another language (same suite). Every
contender is its own process per run, the order rotated per round. Then the
wizard installs onto the empty drive while the probe samples its progress
bar every 100 ms, and four /S runs to four such drives at once are timed
against one /S onto one.

Beside the bench's own drive, each round also runs on drives of the shapes
of real sticks (SHAPES: a cheap one and a good one, each a drive of its own
mapped as E: in turn): the raw copy, /S and NSIS fresh, over the older suite
and over the same suite, as ratios to the raw copy and to NSIS.

Every drive charges each write request a fixed time beside its bytes, as
a stick written through does (slowdrive.write_model: a 4 KiB write at the
stick's small-write latency, a 128 KiB write at its large-write speed), and
reports what it charged. The goals are on that device time, the sum of what
the drive charged a run, which the machine's load does not move; wall time
is the second figure beside it.

  slow_drive_bench.py --build BUILD --peer PEER_BUILD [--rounds N]
                      [--mib-per-s 20] [--latency-ms 2] [--small-write-ms 2]
                      [--read-mib-per-s 80] [--shapes cheap,good]
"""

import argparse
import re
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
BENCH = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(BENCH)
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, BENCH)

import catalogue  # noqa: E402
import peer_bench  # noqa: E402
from machine import MESSAGE_TITLE, WIZARD_TITLE, Display, Machine, hold_desktop  # noqa: E402
from walk import SUCCESS_MESSAGE, Walk  # noqa: E402

FILES = len(catalogue.CATALOGUE)
# The operations the drive holds for its latency, and those it counts only.
HELD = ["create", "open-write", "truncate", "rename", "unlink", "chmod", "setxattr",
        "removexattr", "utimens", "fsync", "mkdir", "rmdir"]
SHOWN = HELD + ["write", "read", "close", "open-read", "getxattr"]
# Drive shapes of real sticks: write MiB/s (in 128 KiB writes), read MiB/s,
# ms a metadata write, ms a 4 KiB data write. The cheap stick's small write
# is a published figure of a budget stick (141.4 random 4 KiB writes a
# second at queue depth 1); no absolute figure of a good stick's was found,
# and its 1 ms is its metadata write's (docs/benchmarks.md).
SHAPES = {"cheap": ("cheap stick", 10.0, 40.0, 4.0, 7.07),
          "good": ("good stick", 40.0, 160.0, 1.0, 1.0)}
MIB = 1048576.0
# The goals' bounds, on device time but the bar's (wall time).
FRESH_BOUND = 1.05
UPGRADE_BOUND = 1.20
UPGRADE_NSIS_BOUND = 1.10
SAME_BOUND = 1.05
BAR_BOUND = 0.50
# The payload's word-base index reads as trained (its first byte has the
# high bit set), so a plain /S over an installed suite keeps the word base,
# 36 of its 64 MiB. The reinstalls here replace it, as NSIS and the raw copy
# do: every row of the suite is in play.
REPLACE = ["/WORDBASE=REPLACE"]


def goal(name, values, bound, failed=None):
    """One goal line; `failed` names a fault that misses it whatever the figure."""
    median = statistics.median(values)
    spread = "  (%.3f to %.3f)" % (min(values), max(values)) if len(values) > 1 else ""
    verdict = "met" if median <= bound and not failed else "MISSED"
    print("  %-40s %7.3f   goal <= %.2f: %-6s%s%s" % (
        name, median, bound, verdict, spread, "  " + failed if failed else ""))


class Drive:
    """One slow drive: its process, its backing folder and its mount point."""

    def __init__(self, work, name, mib_per_s, latency_ms, read_mib_per_s, small_write_ms):
        self.name = name
        self.backing = os.path.join(work, name + "-backing")
        self.mount = os.path.join(work, name + "-mount")
        self.control = os.path.join(work, name + ".sock")
        for folder in (self.backing, self.mount):
            os.makedirs(folder, exist_ok=True)
        self.log = open(os.path.join(work, name + ".log"), "w")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(BENCH, "slowdrive.py"), self.backing, self.mount,
             self.control, "--mib-per-s", str(mib_per_s), "--latency-ms", str(latency_ms),
             "--read-mib-per-s", str(read_mib_per_s), "--small-write-ms", str(small_write_ms)],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while not (os.path.ismount(self.mount) and os.path.exists(self.control)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("slow drive %s did not mount; see %s" % (name, self.log.name))
            time.sleep(0.05)

    def ask(self, command):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.control)
            s.sendall((command + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        return json.loads(answer)

    def lay_out(self, image):
        """Empties the drive, then (image given) copies the image onto it
        with modes and extended attributes, all at no cost; the counters
        start again from zero."""
        self.ask("free")
        for name in os.listdir(self.mount):
            path = os.path.join(self.mount, name)
            subprocess.run(["chmod", "-R", "u+w", path], check=True)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
        if image:
            subprocess.run(["cp", "-a", image + "/.", self.mount], check=True)
        # The backing disk writes back what the last run and the copy left
        # now, not while the next run writes (the kernel would throttle it).
        subprocess.run(["sync", "-f", self.backing], check=True)
        self.ask("slow")
        self.ask("take")

    def close(self):
        subprocess.run(["umount", self.mount], check=False)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def fuse_missing():
    """Why this machine cannot run the drive, or None."""
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    if os.geteuid() != 0 and not shutil.which("fusermount"):
        return "not root and no fusermount"
    probe = subprocess.run(["/usr/bin/python3", "-c", "import fusepy"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return "python3-fusepy is not installed"
    return None


def files_under(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def inflated_tree(suite, folder):
    """The installed layout of the suite's files: TolvoUsb\\ and the drive root."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "TolvoUsb"))
    for row in catalogue.CATALOGUE:
        if row.name.startswith("%c:"):
            name, target = row.name[4:], os.path.join(folder, row.name[4:])
        else:
            name, target = row.name, os.path.join(folder, "TolvoUsb", row.name)
        shutil.copy(os.path.join(suite, name), target)
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)


def older_suite(installed, folder):
    """The installed suite with one byte in the middle of every payload file
    changed (sizes, bits and links kept): a reinstall over it must write
    every row. The settings files stay as they are, so that their edit
    reads what it expects."""
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["cp", "-a", installed, folder], check=True)
    for row in catalogue.CATALOGUE:
        if row.name.endswith(".ini"):
            continue
        path = os.path.join(folder, row.name[4:] if row.name.startswith("%c:") else
                            os.path.join("TolvoUsb", row.name))
        mode = os.stat(path).st_mode
        os.chmod(path, mode | 0o200)
        with open(path, "r+b") as f:
            size = os.fstat(f.fileno()).st_size
            if size:
                f.seek(size // 2)
                byte = f.read(1)
                f.seek(size // 2)
                f.write(bytes([byte[0] ^ 0xFF]))
        os.chmod(path, mode)


def check_bits(m, letter):
    """Bits of every installed file as Windows reads them through the
    drive, against the catalogue; and that Wine kept them in the drive's
    extended attributes. Returns the number of rows whose bits are wrong."""
    tree = m.tree("%s:\\" % letter)
    wrong = []
    for row in catalogue.CATALOGUE:
        relative = row.name[4:] if row.name.startswith("%c:") else "TolvoUsb\\" + row.name
        found = tree.get(relative)
        want = (1 if row.read_only else 0) | (2 if row.hidden else 0)
        if found is None or (found[0] & 3) != want:
            wrong.append("%s: %s, catalogued %d" % (relative, "missing" if found is None
                                                    else "bits %d" % (found[0] & 3), want))
    return wrong


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mib-per-s", type=float, default=20.0)
    parser.add_argument("--latency-ms", type=float, default=2.0)
    parser.add_argument("--small-write-ms", type=float, default=2.0,
                        help="what a 4 KiB write costs the bench's own drive (default: its metadata write)")
    parser.add_argument("--read-mib-per-s", type=float, default=None)
    parser.add_argument("--shapes", default="cheap,good",
                        help="drive shapes run beside the bench's own drive: "
                             + ", ".join(SHAPES) + " (comma-separated; empty for none)")
    args = parser.parse_args()
    args.read_mib_per_s = args.read_mib_per_s or 4 * args.mib_per_s
    args.shapes = [name for name in args.shapes.replace(" ", ",").split(",") if name]
    unknown = [name for name in args.shapes if name not in SHAPES]
    if unknown:
        parser.error("unknown drive shape %s (known: %s)" % (", ".join(unknown), ", ".join(SHAPES)))
    missing = fuse_missing()
    if missing:
        print("slow-drive bench: skipped, FUSE is not usable here (%s)" % missing)
        return 0
    build, peer = os.path.abspath(args.build), os.path.abspath(args.peer)
    os.makedirs(peer, exist_ok=True)
    suite = peer_bench.full_size_suite(build, peer)
    ours_exe, _ = peer_bench.build_ours(suite, peer)
    nsis_exe = peer_bench.build_nsis(suite, peer)
    subprocess.run(["cmake", "--build", peer, "--target", "install_bench", "-j", str(os.cpu_count())],
                   check=True, stdout=subprocess.DEVNULL)

    work = peer_bench.fresh(os.path.join(peer, "slow-drive"))
    inflated = os.path.join(work, "inflated")
    payload_bytes = inflated_tree(suite, inflated)
    display = Display()
    drives = []
    shapes = {}
    m = Machine("en", build, work, display, os.path.join(build, "tests", "e2e", "e2e_probe.exe"))
    try:
        menubuilder = os.path.join(m.drive_c, "windows", "system32", "winemenubuilder.exe")
        if os.path.exists(menubuilder):
            os.remove(menubuilder)
        subprocess.run([os.path.join(BENCH, "theme-off.sh"), m.prefix], check=True)
        setup = m.install_exe(ours_exe)
        tools = os.path.join(m.drive_c, "sd")
        os.makedirs(tools)
        shutil.copy(nsis_exe, os.path.join(tools, "peer_nsis_zlib.exe"))
        shutil.copy(os.path.join(peer, "install_bench.exe"), os.path.join(tools, "install_bench.exe"))
        drive = Drive(work, "e", args.mib_per_s, args.latency_ms, args.read_mib_per_s, args.small_write_ms)
        drives.append(drive)
        for name in args.shapes:
            _, write, read, latency, small = SHAPES[name]
            shapes[name] = Drive(work, name, write, latency, read, small)
        # E: is the bench's own drive; each shape's runs map theirs there in turn.
        mapped = [drive]
        m.map_drive("E", drive.mount)
        subprocess.Popen(["wineserver", "-p"], env=m.env).wait()
        m.wine(["cmd", "/c", "exit"], check=False)
        # Windows always has its desktop; Wine's would end between runs.
        desktop = hold_desktop(m)

        def timed(argv):
            started = time.monotonic()
            result = m.wine(argv, timeout=900, check=False)
            return time.monotonic() - started, result

        def raw():
            started = time.monotonic()
            subprocess.run(["cp", "-r", inflated + "/.", mapped[0].mount], check=True)
            return time.monotonic() - started

        def floor():
            seconds, result = timed(["C:\\sd\\install_bench.exe", "floor", "E"])
            if result.returncode != 0:
                raise SystemExit("the floor failed: %r" % result.stdout)
            return seconds

        # Each /S logs to a file of its own on C:, so that its read-back
        # (from the last link to the read-back line) can be timed.
        run_log = m.host_path("C:\\sd\\ours.log")
        read_backs = []

        def ours(language="2", word_base=()):
            if os.path.exists(run_log):
                os.remove(run_log)
            seconds, result = timed([setup, "/S", "/D=E", "/L=" + language, "/LOG=C:\\sd\\ours.log"] +
                                    list(word_base))
            if result.returncode != 0:
                raise SystemExit("/S exited %d" % result.returncode)
            read_backs.append(read_back_of(run_log))
            return seconds

        def nsis():
            return timed(["C:\\sd\\peer_nsis_zlib.exe", "/S"])[0]

        # The images the runs start from: the suite as /S installs it, and
        # an older suite of the same files.
        drive.lay_out(None)
        ours()
        installed = os.path.join(work, "image-installed")
        subprocess.run(["cp", "-a", drive.backing, installed], check=True)
        bits_wrong = {}
        xattrs = sum(1 for d, _, fs in os.walk(drive.backing) for f in fs
                     if "user.DOSATTRIB" in os.listxattr(os.path.join(d, f)))
        older = os.path.join(work, "image-older")
        older_suite(installed, older)

        runs = [("raw", "fresh", None, raw), ("floor", "fresh", None, floor),
                ("/S", "fresh", None, ours), ("NSIS", "fresh", None, nsis),
                ("raw", "reinstall", older, raw), ("floor", "reinstall", older, floor),
                ("/S", "reinstall", older, lambda: ours("2", REPLACE)),
                ("NSIS", "reinstall", older, nsis),
                ("/S", "same suite", installed, lambda: ours("1", REPLACE))]
        # Each shape: the raw copy, /S and NSIS, fresh, over the older suite
        # and over the same suite.
        shape_runs = [("raw", "fresh", None, raw), ("raw", "reinstall", older, raw),
                      ("/S", "fresh", None, ours), ("/S", "reinstall", older, lambda: ours("2", REPLACE)),
                      ("/S", "same suite", installed, lambda: ours("1", REPLACE)),
                      ("NSIS", "fresh", None, nsis), ("NSIS", "reinstall", older, nsis),
                      ("NSIS", "same suite", installed, nsis)]

        def map_e(d):
            mapped[0] = d
            m.map_drive("E", d.mount)

        def play(d, order, times, counts, bits):
            """Runs each of `order` onto drive d mapped as E:, from its image."""
            map_e(d)
            for name, case, image, run in order:
                d.lay_out(image)
                del read_backs[:]
                seconds = run()
                done = d.ask("take")
                if name == "/S" and read_backs and read_backs[-1] is not None:
                    read_back_times.setdefault((d.name, case), []).append(read_backs[-1])
                if files_under(d.backing) < FILES:
                    raise SystemExit("%s (%s) left %d files, not %d"
                                     % (name, case, files_under(d.backing), FILES))
                times.setdefault((name, case), []).append(seconds)
                counts.setdefault((name, case), []).append(done)
                if bits is not None and name in ("/S", "NSIS"):
                    bits[(name, case)] = check_bits(m, "E")

        times = {}
        counts = {}
        read_back_times = {}
        shape_figures = {name: ({}, {}) for name in shapes}
        for r in range(args.rounds):
            play(drive, runs[r % len(runs):] + runs[:r % len(runs)], times, counts,
                 bits_wrong if r == 0 else None)
            for name, d in shapes.items():
                play(d, shape_runs[r % len(shape_runs):] + shape_runs[:r % len(shape_runs)],
                     *shape_figures[name], None)
            map_e(drive)
            print("slow-drive bench: round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)

        report_read_backs(read_back_times, drive, shapes, args)

        # The wizard onto the empty drive, its bar sampled from the screen,
        # once a round.
        samples = []
        for r in range(args.rounds):
            drive.lay_out(None)
            samples.append(wizard_samples(m, work))
            drive.ask("take")

        # The drive itself: the largest file alone, against its size at the
        # drive's bandwidth and one create.
        largest = max((os.path.join(d, f) for d, _, fs in os.walk(inflated) for f in fs),
                      key=os.path.getsize)
        calibration = []
        for r in range(args.rounds):
            drive.lay_out(None)
            started = time.monotonic()
            subprocess.run(["cp", largest, drive.mount], check=True)
            calibration.append((os.path.getsize(largest), time.monotonic() - started,
                                drive.ask("take")))

        # Four drives at once against one.
        for letter in "fgh":
            d = Drive(work, letter, args.mib_per_s, args.latency_ms, args.read_mib_per_s, args.small_write_ms)
            drives.append(d)
            m.map_drive(letter.upper(), d.mount)
        many = {"one": [], "four": [], "codes": [], "files": []}
        for r in range(args.rounds):
            for kind in (("one", "four") if r % 2 == 0 else ("four", "one")):
                for d in drives:
                    d.lay_out(None)
                letters = "E" if kind == "one" else "EFGH"
                started = time.monotonic()
                processes = [subprocess.Popen(["wine", setup, "/S", "/D=" + x, "/L=2"], env=m.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              stdin=subprocess.DEVNULL) for x in letters]
                codes = [p.wait(900) for p in processes]
                many[kind].append(time.monotonic() - started)
                if kind == "four":
                    many["codes"].append(codes)
                    many["files"].append([files_under(d.backing) for d in drives])
                elif codes != [0]:
                    raise SystemExit("/S onto one slow drive exited %d" % codes[0])
        desktop.release()
        m.shutdown()
    finally:
        m.shutdown()
        for d in drives + list(shapes.values()):
            d.close()
        display.close()

    report(args, payload_bytes, times, counts, bits_wrong, xattrs, samples, many, calibration)
    report_shapes(args, payload_bytes, shape_figures)
    report_goals(times, samples, many)
    verified = {"own": (times, counts, args.read_mib_per_s)}
    for name, (shape_times, shape_counts) in shape_figures.items():
        verified[name] = (shape_times, shape_counts, SHAPES[name][2])
    report_device(verified)
    report_device_goals(payload_bytes, verified, samples)
    return 0


def wizard_samples(m, work):
    """Walks the wizard to its install on E: and samples the bar from the
    click to the result message; returns the (ms, painted, position) lines."""
    class Context:
        def picture_folder(self, name):
            folder = os.path.join(work, "pictures", name)
            os.makedirs(folder, exist_ok=True)
            return folder

        def check(self, label, ok, detail=""):
            if not ok:
                raise SystemExit("wizard run: %s: %s" % (label, detail))

    inst = m.start_installer()
    run = Walk(Context(), m, inst, "slow-drive")
    w = run.start()
    w = run.to_page1("e")
    w = run.to_page2(w)
    w = run.to_page3(w)
    out = tempfile.TemporaryFile()
    watcher = subprocess.Popen(["wine", "C:\\e2e\\e2e_probe.exe", "progress-watch", WIZARD_TITLE,
                                MESSAGE_TITLE, "600"], env=m.env, stdout=out,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    time.sleep(1.0)  # the watcher's process is up and sampling before the click
    run.install(w)
    watcher.wait(900)
    message = run.expect_message(SUCCESS_MESSAGE, "slow-drive-success", timeout=60)
    run.finish(message)
    out.seek(0)
    samples = [tuple(int(v) for v in line.split()) for line in out.read().decode().splitlines()
               if len(line.split()) == 3]
    if not samples or watcher.returncode != 0:
        raise SystemExit("the progress watcher found no bar or did not see the result (exit %d)"
                         % watcher.returncode)
    return samples


def longest_stay(samples, column):
    """The longest time, in seconds, one value of a column (painted fill or
    reported position) stayed from the bar's first showing until it is full;
    -1 readings (hidden, or no answer) carry the last value on. A full bar
    is the install's end: what follows is the wizard's fixed wait of at
    least five seconds from the start, not a bar that looks hung."""
    best, best_value, since, value = 0.0, None, None, None
    end = samples[-1][0] if samples else 0
    for sample in samples:
        reading = sample[column]
        if reading < 0:
            continue
        if reading != value:
            if since is not None and (sample[0] - since) / 1000.0 > best:
                best, best_value = (sample[0] - since) / 1000.0, value
            since, value = sample[0], reading
        if reading >= 100:
            end = sample[0]
            break
    if since is not None and (end - since) / 1000.0 > best:
        best, best_value = (end - since) / 1000.0, value
    return best, best_value


def report(args, payload_bytes, times, counts, bits_wrong, xattrs, samples, many, calibration):
    mib = payload_bytes / 1048576.0
    print("slow-drive bench: full-size payload, %d files, %.1f MiB inflated, %d rounds; drive %.0f MiB/s "
          "writes (128 KiB a request; a 4 KiB write %.2f ms), %.0f MiB/s reads, %.1f ms per metadata update" % (
              FILES, mib, args.rounds, args.mib_per_s, args.small_write_ms, args.read_mib_per_s, args.latency_ms))
    print("  the data alone at the drive's bandwidth: %.2f s; busy s: the time the drive held the run's "
          "writes, reads and updates" % (mib / args.mib_per_s))
    raw_fresh = times[("raw", "fresh")]
    print("  %-22s %8s %8s %8s %9s %8s %7s %8s" % ("run", "median s", "min", "max", "MiB write",
                                                 "MiB read", "busy s", "/ raw"))
    for (name, case), values in times.items():
        raws = times[("raw", "reinstall" if case == "reinstall" else "fresh")]
        ratios = [v / r for v, r in zip(values, raws)]
        written = statistics.median(run.get("write-bytes", 0) for run in counts[(name, case)]) / 1048576.0
        read = statistics.median(run.get("read-bytes", 0) for run in counts[(name, case)]) / 1048576.0
        busy = statistics.median(run["busy-s"] for run in counts[(name, case)])
        print("  %-22s %8.2f %8.2f %8.2f %9.1f %8.1f %7.2f %8.3f  (%.3f to %.3f)" % (
            "%s, %s" % (name, case), statistics.median(values), min(values), max(values), written,
            read, busy, statistics.median(ratios), min(ratios), max(ratios)))
    print("operations per installed file (medians of the runs; held: %s):" % " ".join(HELD))
    print("  %-22s %s" % ("run", " ".join("%6s" % k[:6] for k in SHOWN + ["held"])))
    for key, runs in counts.items():
        per = []
        for kind in SHOWN:
            per.append(statistics.median(run.get(kind, 0) for run in runs) / FILES)
        held = statistics.median(sum(run.get(k, 0) for k in HELD) for run in runs) / FILES
        print("  %-22s %s %6.2f" % ("%s, %s" % key, " ".join("%6.2f" % v for v in per), held))
    print("the drive itself:")
    busy = [run["busy-s"] for run in counts[("raw", "fresh")]]
    print("  raw copy: the drive was busy %.2f s of %.2f s (the rest: its plumbing, cp's reads, lookups)"
          % (statistics.median(busy), statistics.median(raw_fresh)))
    for size, seconds, ops in calibration:
        expected = ops["busy-s"]
        print("  cp of one %.1f MiB file: %.3f s against %.3f s charged (%.1f %% over; %d writes, %.0f KiB each)"
              % (size / 1048576.0, seconds, expected, 100.0 * (seconds / expected - 1), ops.get("write", 0),
                 size / 1024.0 / max(1, ops.get("write", 1))))
    for key, wrong in bits_wrong.items():
        print("  bits read back through the drive after %s, %s: %s" % (
            key[0], key[1], "all %d as catalogued" % FILES if not wrong else "WRONG: " + "; ".join(wrong)))
    print("  after the first /S, %d files carry user.DOSATTRIB on the backing folder" % xattrs)
    for run in samples:
        painted, painted_at = longest_stay(run, 1)
        reported, reported_at = longest_stay(run, 2)
        print("wizard on the slow drive: %d samples over %.1f s; longest stay of the painted bar %.1f s at "
              "%s %%; of the reported position %.1f s at %s (%d samples answered)" % (
                  len(run), run[-1][0] / 1000.0 if run else 0, painted, painted_at, reported,
                  reported_at, sum(1 for s in run if s[2] >= 0)))
    print("four drives at once: %s" % "; ".join(
        "exit codes %s, files %s" % (" ".join(str(c) for c in codes), "/".join(str(f) for f in files))
        for codes, files in zip(many["codes"], many["files"])))
    print("  one /S onto one drive median %.2f s, four at once median %.2f s" % (
        statistics.median(many["one"]), statistics.median(many["four"])))


def spread(values):
    return "%.3f (%.3f to %.3f)" % (statistics.median(values), min(values), max(values))


def report_shapes(args, payload_bytes, shape_figures):
    """Each drive shape's runs: times, what reached the drive, and each
    run's ratio to the raw copy and to NSIS of its own round and case (the
    same-suite /S against the fresh raw copy, as in the goals)."""
    mib = payload_bytes / 1048576.0
    if shape_figures:
        print("drive shapes: ratios are medians of the rounds' own, min to max beside; the raw copy of a "
              "reinstall is over the older suite, of the same suite the fresh one")
    for name, (times, counts) in shape_figures.items():
        title, write, read, latency, small = SHAPES[name]
        print("drive shape %s, a %s: %.0f MiB/s writes (128 KiB a request; a 4 KiB write %.2f ms), %.0f MiB/s "
              "reads, %.1f ms a metadata update; the data alone %.2f s written, %.2f s read; %d rounds" % (
                  name, title, write, small, read, latency, mib / write, mib / read, args.rounds))
        print("  %-22s %8s %8s %8s %9s %8s %7s %6s  %-22s %-22s" % (
            "run", "median s", "min", "max", "MiB write", "MiB read", "busy s", "held", "/ raw copy",
            "/ NSIS"))
        for (contender, case), values in times.items():
            runs = counts[(contender, case)]
            raws = times[("raw", "reinstall" if case == "reinstall" else "fresh")]
            peers = times[("NSIS", case)]
            print("  %-22s %8.2f %8.2f %8.2f %9.1f %8.1f %7.2f %6.2f  %-22s %-22s" % (
                "%s, %s" % (contender, case), statistics.median(values), min(values), max(values),
                statistics.median(run.get("write-bytes", 0) for run in runs) / 1048576.0,
                statistics.median(run.get("read-bytes", 0) for run in runs) / 1048576.0,
                statistics.median(run["busy-s"] for run in runs),
                statistics.median(sum(run.get(k, 0) for k in HELD) for run in runs) / FILES,
                spread([v / r for v, r in zip(values, raws)]),
                spread([v / p for v, p in zip(values, peers)])))


LOG_TIME = re.compile(r"^(\d{4}-\d\d-\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) \S+ \[\d+\] (.*)$")


def read_back_of(path):
    """The read-back of one /S run from its log: the seconds from its last
    link to its read-back line and the bytes it read, or None."""
    last_link = None
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
    except OSError:
        return None
    for line in lines:
        match = LOG_TIME.match(line)
        if not match:
            continue
        at = int(match.group(2)) * 3600 + int(match.group(3)) * 60 + int(match.group(4)) + \
            int(match.group(5)) / 1000.0
        text = match.group(6)
        if text.startswith("link: "):
            last_link = at
        read = re.match(r"^read-back: \d+ files, (\d+) bytes", text)
        if read and last_link is not None:
            return (at - last_link) % 86400, int(read.group(1))
    return None


def report_read_backs(read_back_times, drive, shapes, args):
    """The read-back's own time against what the drive needs to read the
    new files at its read speed."""
    speeds = {drive.name: args.read_mib_per_s}
    for name in shapes:
        speeds[shapes[name].name] = SHAPES[name][2]
    print("read-back of /S (its log: last link to the read-back line) against the bytes at the drive's read speed:")
    print("  drive, case             median s   MiB read  at read speed s   ratio (min to max)")
    for (name, case), values in sorted(read_back_times.items()):
        seconds = [v[0] for v in values]
        due = [v[1] / 1048576.0 / speeds[name] for v in values]
        ratios = [s_ / d_ if d_ else 0.0 for s_, d_ in zip(seconds, due)]
        print("  %-22s %9.2f %10.1f %16.2f   %.3f (%.3f to %.3f)" % (
            "%s, %s" % (name, case), statistics.median(seconds), statistics.median(v[1] for v in values) / 1048576.0,
            statistics.median(due), statistics.median(ratios), min(ratios), max(ratios)))


def report_goals(times, samples, many):
    def paired(a, b):
        return [x / y for x, y in zip(times[a], times[b])]
    stays = [longest_stay(run, 1)[0] for run in samples]
    print("goals: (ratios: medians of the rounds' own ratios; min and max of them beside)")
    goal("slow drive: fresh /S / raw copy", paired(("/S", "fresh"), ("raw", "fresh")), 1.10)
    goal("slow drive: reinstall /S / raw copy", paired(("/S", "reinstall"), ("raw", "reinstall")), 1.25)
    goal("slow drive: fresh /S / NSIS", paired(("/S", "fresh"), ("NSIS", "fresh")), 0.80)
    goal("slow drive: reinstall /S / NSIS", paired(("/S", "reinstall"), ("NSIS", "reinstall")), 0.90)
    goal("slow drive: same suite /S / raw copy", paired(("/S", "same suite"), ("raw", "fresh")), 0.30)
    goal("slow drive: longest bar stay, s", stays, 0.50)
    refused = [codes for codes in many["codes"] if codes != [0, 0, 0, 0]]
    goal("four drives at once / one drive", [f / o for f, o in zip(many["four"], many["one"])], 1.25,
         "%d of %d runs of four did not install every drive (exit codes E F G H: %s)" % (
             len(refused), len(many["codes"]), ", ".join(" ".join(map(str, c)) for c in refused))
         if refused else None)


# How each kind the drive charged is counted: (kind of count, unit) for the
# seconds charged under a kind; a held update is counted under its own name.
CHARGED_COUNTS = {"write-request": ("write", "requests"), "write": ("write-bytes", "MiB"),
                  "read": ("read-bytes", "MiB")}
CHARGED_NAMES = {"write-request": "write requests", "write": "written bytes", "read": "read bytes"}


def median_of(runs, key):
    return statistics.median(run.get(key, 0) for run in runs)


def charged_of(runs):
    """The medians of the seconds charged by kind over the rounds' runs."""
    kinds = sorted({kind for run in runs for kind in run.get("charged-s", {})})
    return {kind: statistics.median(run.get("charged-s", {}).get(kind, 0.0) for run in runs) for kind in kinds}


def report_device(drives):
    """Every contender's device time (the sum of what the drive charged the
    run) and counts on every drive, as a Markdown table: medians of the
    rounds, the device time's min-max beside, wall time the second figure."""
    print("device time and counts per run (medians of the rounds; device s min-max beside; "
          "updates: the held metadata updates, by kind):")
    print("| drive | run | device s | wall s | write requests | MiB written | s for requests | s for bytes "
          "| reads | MiB read | s for reads | updates | s for updates |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, (times, counts, _) in drives.items():
        for (contender, case), runs in counts.items():
            busy = [run["busy-s"] for run in runs]
            charged = charged_of(runs)
            held = {kind: median_of(runs, kind) for kind in HELD if median_of(runs, kind)}
            print("| %s | %s, %s | %.3f (%.3f-%.3f) | %.2f | %d | %.1f | %.3f | %.3f | %d | %.1f | %.3f | %s | %.3f |" % (
                name, contender, case, statistics.median(busy), min(busy), max(busy),
                statistics.median(times[(contender, case)]), median_of(runs, "write"),
                median_of(runs, "write-bytes") / MIB, charged.get("write-request", 0.0), charged.get("write", 0.0),
                median_of(runs, "read"), median_of(runs, "read-bytes") / MIB, charged.get("read", 0.0),
                " ".join("%s %d" % (kind, count) for kind, count in held.items()) or "-",
                sum(seconds for kind, seconds in charged.items() if kind in HELD)))


def made_of(ours, reference, extra_read=(0.0, 0)):
    """What one run charged beyond its reference, kind by kind (medians of
    the rounds): the seconds, and the requests or bytes behind them.
    `extra_read` (seconds, bytes) is a read the reference is given besides
    its runs (one read of the new files)."""
    mine, theirs = charged_of(ours), charged_of(reference) if reference else {}
    theirs["read"] = theirs.get("read", 0.0) + extra_read[0]
    parts = []
    for kind in sorted(set(mine) | set(theirs), key=lambda k: -(mine.get(k, 0.0) - theirs.get(k, 0.0))):
        delta = mine.get(kind, 0.0) - theirs.get(kind, 0.0)
        if abs(delta) < 0.005:
            continue
        count, unit = CHARGED_COUNTS.get(kind, (kind, ""))
        more = median_of(ours, count) - (median_of(reference, count) if reference else 0)
        if kind == "read":
            more -= extra_read[1]
        shown = "%+.1f MiB" % (more / MIB) if unit == "MiB" else "%+d" % more
        parts.append("%s %+.3f s (%s)" % (CHARGED_NAMES.get(kind, kind), delta, shown))
    return "; ".join(parts) or "nothing beyond its reference"


def device_goal(name, ours, reference, extra_read, bound, wall=None, failed=None):
    """One goal on device time, each round against its own reference; the
    same ratio on wall time beside, and what a miss is made of."""
    values = [run["busy-s"] / ((ref["busy-s"] if ref else 0.0) + extra_read[0])
              for run, ref in zip(ours, reference or [None] * len(ours))]
    goal(name, values, bound, failed)
    if wall:
        print("    on wall time: %s" % spread(wall))
    if statistics.median(values) > bound or failed:
        print("    made of (device s beyond the reference): %s" % made_of(ours, reference, extra_read))


def report_device_goals(payload_bytes, drives, samples):
    """The goals on device time on every drive: fresh and the upgrade (every
    file different) against the raw copy plus one read of the new files at
    the drive's read speed, the upgrade against NSIS, the same suite against
    one read of the suite; the bar's longest stay on the bench's own drive."""
    print("goals on device time (medians of the rounds' own ratios, min to max beside; wall time below each):")
    for name, (times, counts, read_speed) in drives.items():
        read = (payload_bytes / MIB / read_speed, payload_bytes)
        no_read = (0.0, 0)

        def wall(a, b, extra=0.0):
            return [x / ((y if b else 0.0) + extra) for x, y in zip(times[a], times[b] if b else times[a])]

        device_goal("%s: fresh /S / (raw copy + one read)" % name, counts[("/S", "fresh")],
                    counts[("raw", "fresh")], read, FRESH_BOUND,
                    wall(("/S", "fresh"), ("raw", "fresh"), read[0]))
        device_goal("%s: upgrade /S / (raw copy + one read)" % name, counts[("/S", "reinstall")],
                    counts[("raw", "reinstall")], read, UPGRADE_BOUND,
                    wall(("/S", "reinstall"), ("raw", "reinstall"), read[0]))
        device_goal("%s: upgrade /S / NSIS" % name, counts[("/S", "reinstall")], counts[("NSIS", "reinstall")],
                    no_read, UPGRADE_NSIS_BOUND, wall(("/S", "reinstall"), ("NSIS", "reinstall")))
        device_goal("%s: same suite /S / one read" % name, counts[("/S", "same suite")], None, read, SAME_BOUND,
                    wall(("/S", "same suite"), None, read[0]),
                    "and no inflate: not measured (nothing a run reports says whether it inflated)")
    stays = [longest_stay(run, 1)[0] for run in samples]
    goal("own: longest bar stay, s (wall time)", stays, BAR_BOUND,
         None if samples else "no wizard run sampled")
    print("    the bar is sampled from the screen by the probe, whose samples carry no time of the host's "
          "clock: its stay is on wall time only")


if __name__ == "__main__":
    sys.exit(main())
