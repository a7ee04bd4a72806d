#!/usr/bin/python3
"""The slow drive's accounting (bench/slowdrive.py): what a known sequence
of requests is charged, on a clock of the check's own, so that nothing here
waits or depends on the machine's speed; and the same through the drive's
file operations on a plain folder (no mount). Exits 77 where Debian's
python3-fusepy is missing, as the drive needs it."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import slowdrive
except ImportError as missing:
    print("slowdrive check: skipped, %s (python3-fusepy)" % missing)
    sys.exit(77)

KIB = 1024
MIB = 1048576.0


class Clock:
    """A clock the check sets; the drive's waits are recorded, not slept."""

    def __init__(self):
        self.now = 100.0
        self.waits = []

    def __call__(self):
        return self.now

    def wait(self, until):
        self.waits.append(until)


def device(clock, mib_per_s=10.0, latency_ms=4.0, small_write_ms=7.07, read_mib_per_s=40.0):
    request_s, bytes_per_s = slowdrive.write_model(mib_per_s, small_write_ms)
    return slowdrive.Device(bytes_per_s, latency_ms / 1000.0, read_mib_per_s * MIB, request_s,
                            clock=clock, wait=clock.wait)


class WriteModel(unittest.TestCase):
    def test_fits_both_published_points(self):
        # (write MiB/s, 4 KiB write ms): the cheap stick, the good one, the bench's own.
        for mib_per_s, small_ms in ((10.0, 7.07), (40.0, 1.0), (20.0, 2.0)):
            with self.subTest(mib_per_s=mib_per_s, small_ms=small_ms):
                request_s, bytes_per_s = slowdrive.write_model(mib_per_s, small_ms)
                self.assertAlmostEqual(request_s + 4 * KIB / bytes_per_s, small_ms / 1000.0, places=9)
                self.assertAlmostEqual(request_s + 128 * KIB / bytes_per_s, 128 * KIB / (mib_per_s * MIB),
                                       places=9)
                self.assertGreater(request_s, 0.0)

    def test_without_a_small_write_figure_bytes_alone(self):
        self.assertEqual(slowdrive.write_model(20.0), (0.0, 20.0 * MIB))

    def test_refuses_what_fits_no_line(self):
        # Faster than its own bytes at the large-write speed; as slow as a 128 KiB write.
        for small_ms in (0.1, 6.25, 9.0):
            with self.subTest(small_ms=small_ms):
                with self.assertRaises(ValueError):
                    slowdrive.write_model(20.0, small_ms)


class Accounting(unittest.TestCase):
    def test_a_known_sequence(self):
        clock = Clock()
        d = device(clock)
        request_s, bytes_per_s = slowdrive.write_model(10.0, 7.07)
        d.data(128 * KIB, clock.now)           # 12.5 ms, from 100.0
        d.data(4 * KIB, clock.now)             # arrived while busy: queued, 7.07 ms
        clock.now = 100.5                      # idle from 100.01957 to 100.5
        d.metadata("create")                   # 4 ms
        d.read_data(1 * 1048576, clock.now)    # arrived while busy: 25 ms at 40 MiB/s
        ends = [100.0125, 100.01957, 100.504, 100.529]
        self.assertEqual(len(clock.waits), 4)
        for got, want in zip(clock.waits, ends):
            self.assertAlmostEqual(got, want, places=9)
        report = d.report(reset=True)
        self.assertAlmostEqual(report["busy-s"], 0.0125 + 0.00707 + 0.004 + 0.025, places=6)
        self.assertAlmostEqual(report["idle-s"], 0.5 - 0.01957, places=6)
        for kind, count in (("write", 2), ("write-bytes", 132 * KIB), ("create", 1), ("read", 1),
                            ("read-bytes", 1048576)):
            self.assertEqual(report.get(kind), count, kind)
        charged = report["charged-s"]
        self.assertAlmostEqual(charged["write-request"], 2 * request_s, places=6)
        self.assertAlmostEqual(charged["write"], 132 * KIB / bytes_per_s, places=6)
        self.assertAlmostEqual(charged["create"], 0.004, places=6)
        self.assertAlmostEqual(charged["read"], 0.025, places=6)
        self.assertAlmostEqual(sum(charged.values()), report["busy-s"], places=5)
        again = d.report(reset=False)
        self.assertEqual((again["busy-s"], again["charged-s"], again.get("write")), (0.0, {}, None))

    def test_free_drive_charges_and_counts_nothing(self):
        clock = Clock()
        d = device(clock)
        d.set_free(True)
        d.data(64 * KIB, clock.now)
        d.metadata("rename")
        d.read_data(KIB, clock.now)
        d.set_free(False)
        clock.now += 1.0
        d.metadata("unlink")
        report = d.report(reset=False)
        self.assertEqual(clock.waits, [101.004])
        self.assertEqual({k: v for k, v in report.items() if not k.endswith("-s")}, {"unlink": 1})
        self.assertAlmostEqual(report["busy-s"], 0.004, places=6)

    def test_file_operations_charge_each_request(self):
        clock = Clock()
        d = device(clock, mib_per_s=20.0, latency_ms=2.0, small_write_ms=2.0, read_mib_per_s=80.0)
        request_s, bytes_per_s = slowdrive.write_model(20.0, 2.0)
        with tempfile.TemporaryDirectory() as root:
            drive = slowdrive.SlowDrive(root, d)
            fh = drive.create("/a.bin", 0o644)
            for piece in range(3):             # three requests of 14 KiB, as a small-buffer writer makes
                drive.write("/a.bin", b"x" * (14 * KIB), piece * 14 * KIB, fh)
            drive.fsync("/a.bin", False, fh)
            drive.release("/a.bin", fh)
            fh = drive.open("/a.bin", os.O_RDONLY)
            self.assertEqual(len(drive.read("/a.bin", 64 * KIB, 0, fh)), 42 * KIB)
            drive.release("/a.bin", fh)
            drive.rename("/a.bin", "/b.bin")
            self.assertEqual(os.path.getsize(os.path.join(root, "b.bin")), 42 * KIB)
        report = d.report(reset=False)
        for kind, count in (("create", 1), ("write", 3), ("write-bytes", 42 * KIB), ("fsync", 1),
                            ("close", 2), ("open-read", 1), ("read", 1), ("read-bytes", 42 * KIB),
                            ("rename", 1)):
            self.assertEqual(report.get(kind), count, kind)
        want = 3 * 0.002 + 3 * request_s + 42 * KIB / bytes_per_s + 42 * KIB / (80.0 * MIB)
        self.assertAlmostEqual(report["busy-s"], want, places=6)
        self.assertAlmostEqual(report["charged-s"]["write-request"], 3 * request_s, places=6)


if __name__ == "__main__":
    unittest.main()
