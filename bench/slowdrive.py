#!/usr/bin/python3
"""A slow drive for the benchmarks: a FUSE pass-through of a folder that
behaves like a USB stick written without write-back caching. Every data
write is held for its size at a set bandwidth and, with --small-write-ms,
for a fixed time a request besides (write_model), every data read for its size
at a read bandwidth (by default four times the write bandwidth: a stick
reads two to four times faster than it writes), every metadata update for a
set latency, all of them one after another in the order they arrive, as a
stick's controller takes them: the drive keeps one clock of when it is next
free, and a request that comes while it is idle starts at once, so idle time
cannot be saved up for later. Lookups (attributes, folder listings, opens
for reading) cost nothing. Each kind of operation is counted.

  slowdrive.py BACKING MOUNTPOINT CONTROL_SOCKET [--mib-per-s 20] [--latency-ms 2]
               [--small-write-ms MS] [--direct-io] [--other-bytes NAME[@OFFSET]]
               [--keep-bytes N] [--read-mib-per-s 4 x the write bandwidth]

A stick written through (Windows' "quick removal" policy, the default for
removable drives) gets every write request of a program as a device write
of its own, and a small one costs far more than its bytes: the published
4 KiB random-write figures of real sticks are milliseconds a write. With
--small-write-ms a 4 KiB write takes that long and a 128 KiB write (the
largest piece the kernel hands over) its size at --mib-per-s; every write
request pays the same fixed part, each byte the same rate. Without it a
write costs its bytes at --mib-per-s alone.

A drive can also lie as failing sticks do, accepting every write:
--other-bytes NAME[@OFFSET] stores the byte at OFFSET (default 0) of every
file named NAME (any folder, any letter case) changed; --keep-bytes N keeps
only the first N bytes of all the data written to the drive, and drops the
rest silently (the file still grows, so its size is right, but reads give
zeros or the bytes that were there before), as a counterfeit stick that
holds less than it claims. Reads of what was just written come from the
kernel's page cache unless --direct-io sends every read to the drive, as
an unbuffered read does on Windows: a test of a read-back needs it.

The kernel drops a file's cached pages whenever it is opened again (the
drive does not ask it to keep them), so every read after a new open reaches
the drive and is held.

Runs in the foreground until unmounted (fusermount -u or umount). The
control socket answers one line per connection: "take" gives the counters
as JSON (each kind's count, the bytes written and read, "busy-s": the sum of
what the drive charged, "idle-s", and "charged-s": the seconds charged by
kind, a write's fixed part apart as "write-request") and starts them again
from zero; "peek" gives them unchanged;
"free" makes the drive cost and count nothing until "slow"; "honest" stops
the lies of --other-bytes and --keep-bytes (to lay out an old suite) until
"lie".

Needs Debian's python3-fusepy (libfuse2) and /dev/fuse. The kernel hands
writes over in pieces of up to 128 KiB with big_writes (libfuse 2's most).
"""

import argparse
import ctypes
import errno
import json
import os
import socket
import threading
import time

import fusepy

SPIN_S = 0.0002
PR_SET_TIMERSLACK = 29
MIB = 1048576.0
# The request size of the published small-write figures, and the largest
# write the kernel hands a libfuse 2 drive.
SMALL_WRITE = 4096
PIECE = 131072


def write_model(mib_per_s, small_write_ms=None):
    """What a write request costs the drive: (seconds a request, bytes a
    second), the line through a 4 KiB write taking small_write_ms and a
    128 KiB write taking its size at mib_per_s. Without small_write_ms,
    bytes alone at mib_per_s. A small write faster than its bytes at the
    large-write speed, or slower than a large write, fits no such line."""
    if small_write_ms is None:
        return 0.0, mib_per_s * MIB
    piece_s = PIECE / (mib_per_s * MIB)
    small_s = small_write_ms / 1000.0
    if not SMALL_WRITE / (mib_per_s * MIB) <= small_s < piece_s:
        raise ValueError("a 4 KiB write of %.3f ms does not fit a drive that writes 128 KiB in %.3f ms"
                         % (small_write_ms, piece_s * 1000.0))
    bytes_per_s = (PIECE - SMALL_WRITE) / (piece_s - small_s)
    return small_s - SMALL_WRITE / bytes_per_s, bytes_per_s


def wait_until(until):
    """Returns at `until` on the monotonic clock. A sleep overshoots by a
    tenth of a millisecond or so; the last stretch is waited out by watching
    the clock, so that the reply goes when the drive is done. (The plumbing
    of each request costs more: about 0.4 ms of a 128 KiB write's 6.25 ms.)"""
    delay = until - time.monotonic() - SPIN_S
    if delay > 0:
        time.sleep(delay)
    while time.monotonic() < until:
        pass


class Device:
    """The one queue of the drive: when it is next free, and what it did.
    `clock` and `wait` are the monotonic clock and wait_until but in a check
    of the accounting, which runs on a clock of its own."""

    def __init__(self, bytes_per_s, latency_s, read_bytes_per_s=None, write_request_s=0.0,
                 clock=time.monotonic, wait=wait_until):
        self.bytes_per_s = bytes_per_s
        self.read_bytes_per_s = read_bytes_per_s or 4 * bytes_per_s
        self.latency_s = latency_s
        self.write_request_s = write_request_s
        self.clock = clock
        self.wait = wait
        self.lock = threading.Lock()
        self.free_at = clock()
        self.counts = {}
        self.charged = {}
        self.busy = 0.0
        self.idle = 0.0
        # While free, the drive costs and counts nothing: the bench lays
        # out the state a run starts from through the mount itself, so that
        # the kernel's caches of it stay true.
        self.free = False

    def set_free(self, free):
        with self.lock:
            self.free = free
            self.free_at = self.clock()

    def count(self, kind, amount=1):
        if self.free:
            return
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + amount

    def hold(self, kind, charges, arrived):
        """Counts the operation, charges it `charges` (seconds by kind) and
        returns once the drive has done it: it starts when the drive is
        free, never before it arrived."""
        if self.free:
            return
        seconds = sum(charges.values())
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1
            for part, charged in charges.items():
                self.charged[part] = self.charged.get(part, 0.0) + charged
            start = max(arrived, self.free_at)
            self.idle += start - self.free_at
            self.free_at = start + seconds
            self.busy += seconds
            until = self.free_at
        self.wait(until)

    def metadata(self, kind):
        self.hold(kind, {kind: self.latency_s}, self.clock())

    def data(self, length, arrived):
        self.count("write-bytes", length)
        self.hold("write", {"write-request": self.write_request_s, "write": length / self.bytes_per_s},
                  arrived)

    def read_data(self, length, arrived):
        self.count("read-bytes", length)
        self.hold("read", {"read": length / self.read_bytes_per_s}, arrived)

    def report(self, reset):
        with self.lock:
            result = dict(self.counts)
            result["busy-s"] = round(self.busy, 6)
            result["idle-s"] = round(self.idle, 6)
            result["charged-s"] = {kind: round(seconds, 6) for kind, seconds in self.charged.items()}
            if reset:
                self.counts = {}
                self.charged = {}
                self.busy = 0.0
                self.idle = 0.0
                self.free_at = max(self.free_at, self.clock())
        return result


class Lies:
    """What the drive does to the data it is given: one file's byte stored
    changed, and no more kept than the first `keep` bytes of all writes."""

    def __init__(self, other_bytes, keep_bytes):
        self.name = None
        self.offset = 0
        if other_bytes:
            name, _, offset = other_bytes.partition("@")
            self.name = name.lower()
            self.offset = int(offset or "0")
        self.keep = keep_bytes
        self.kept = 0
        self.honest = False
        self.lock = threading.Lock()

    def store(self, path, data, offset):
        """The bytes to store for a write of `data` at `offset`, and how many
        of them: None for a write dropped whole (past what the drive keeps)."""
        if self.honest:
            return data
        if self.keep is not None:
            with self.lock:
                room = max(0, self.keep - self.kept)
                self.kept += min(room, len(data))
            if room == 0:
                return None
            data = data[:room]
        if self.name is not None and os.path.basename(path).lower() == self.name and \
                offset <= self.offset < offset + len(data):
            at = self.offset - offset
            data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
        return data


class SlowDrive(fusepy.Operations):
    use_ns = True

    def __init__(self, root, device, lies=None):
        self.root = os.path.realpath(root)
        self.device = device
        self.lies = lies or Lies(None, None)

    def _path(self, path):
        return self.root + path

    # ---- lookups, free -------------------------------------------------------
    def getattr(self, path, fh=None):
        self.device.count("getattr")
        st = os.fstat(fh) if fh is not None else os.lstat(self._path(path))
        return {"st_mode": st.st_mode, "st_nlink": st.st_nlink, "st_uid": st.st_uid,
                "st_gid": st.st_gid, "st_size": st.st_size, "st_atime": st.st_atime_ns,
                "st_mtime": st.st_mtime_ns, "st_ctime": st.st_ctime_ns}

    def readdir(self, path, fh):
        self.device.count("readdir")
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        self.device.count("statfs")
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise fusepy.FuseOSError(errno.EACCES)

    def getxattr(self, path, name, position=0):
        self.device.count("getxattr")
        try:
            return os.getxattr(self._path(path), name, follow_symlinks=False)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno)

    def listxattr(self, path):
        self.device.count("listxattr")
        return os.listxattr(self._path(path), follow_symlinks=False)

    # ---- files ---------------------------------------------------------------
    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_TRUNC):
            self.device.metadata("open-write")
        else:
            self.device.count("open-read")
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        self.device.metadata("create")
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        arrived = self.device.clock()
        data = os.pread(fh, size, offset)
        self.device.read_data(len(data), arrived)
        return data

    def write(self, path, data, offset, fh):
        arrived = self.device.clock()
        stored = self.lies.store(path, data, offset)
        if stored is None or len(stored) < len(data):
            # The rest is dropped, but the file ends where the write said.
            if stored:
                os.pwrite(fh, stored, offset)
            if os.fstat(fh).st_size < offset + len(data):
                os.ftruncate(fh, offset + len(data))
            written = len(data)
        else:
            written = os.pwrite(fh, stored, offset)
        self.device.data(written, arrived)
        return written

    def truncate(self, path, length, fh=None):
        self.device.metadata("truncate")
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._path(path), length)

    def flush(self, path, fh):
        self.device.count("flush")
        return 0

    def release(self, path, fh):
        self.device.count("close")
        os.close(fh)
        return 0

    def fsync(self, path, datasync, fh):
        self.device.metadata("fsync")
        os.fsync(fh)
        return 0

    # ---- metadata updates, held ------------------------------------------------
    def chmod(self, path, mode):
        self.device.metadata("chmod")
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        self.device.metadata("chown")
        os.chown(self._path(path), uid, gid, follow_symlinks=False)

    def setxattr(self, path, name, value, options, position=0):
        self.device.metadata("setxattr")
        os.setxattr(self._path(path), name, value, options, follow_symlinks=False)

    def removexattr(self, path, name):
        self.device.metadata("removexattr")
        os.removexattr(self._path(path), name, follow_symlinks=False)

    def utimens(self, path, times=None):
        self.device.metadata("utimens")
        os.utime(self._path(path), ns=times, follow_symlinks=False) if times else \
            os.utime(self._path(path), follow_symlinks=False)

    def rename(self, old, new):
        self.device.metadata("rename")
        os.rename(self._path(old), self._path(new))

    def unlink(self, path):
        self.device.metadata("unlink")
        os.unlink(self._path(path))

    def mkdir(self, path, mode):
        self.device.metadata("mkdir")
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        self.device.metadata("rmdir")
        os.rmdir(self._path(path))

    def link(self, target, source):
        self.device.metadata("link")
        os.link(self._path(source), self._path(target))

    def symlink(self, target, source):
        self.device.metadata("symlink")
        os.symlink(source, self._path(target))


def serve_control(path, device, lies=None):
    """Answers "take" and "peek" on a Unix socket, from a thread of its own
    (the main thread stays inside libfuse's loop)."""
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)

    def loop():
        while True:
            connection, _ = server.accept()
            with connection:
                command = connection.recv(64).decode().strip()
                if command in ("free", "slow"):
                    device.set_free(command == "free")
                if command in ("honest", "lie") and lies is not None:
                    lies.honest = command == "honest"
                answer = device.report(reset=command == "take")
                connection.sendall((json.dumps(answer) + "\n").encode())

    threading.Thread(target=loop, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("control")
    parser.add_argument("--mib-per-s", type=float, default=20.0)
    parser.add_argument("--latency-ms", type=float, default=2.0)
    parser.add_argument("--small-write-ms", type=float, default=None,
                        help="what a 4 KiB write costs (default: its bytes alone)")
    parser.add_argument("--direct-io", action="store_true")
    parser.add_argument("--other-bytes", metavar="NAME[@OFFSET]")
    parser.add_argument("--keep-bytes", type=int, metavar="N")
    parser.add_argument("--read-mib-per-s", type=float, default=None,
                        help="read bandwidth (default: four times --mib-per-s)")
    args = parser.parse_args()
    # Sleeps as exact as the kernel gives them, for this thread and the
    # threads libfuse starts from it.
    ctypes.CDLL(None).prctl(PR_SET_TIMERSLACK, 1)
    try:
        write_request_s, bytes_per_s = write_model(args.mib_per_s, args.small_write_ms)
    except ValueError as error:
        parser.error(str(error))
    # Reads default to four times the large-write speed, not the byte rate
    # of the write model.
    device = Device(bytes_per_s, args.latency_ms / 1000.0,
                    (args.read_mib_per_s or 4 * args.mib_per_s) * MIB, write_request_s)
    lies = Lies(args.other_bytes, args.keep_bytes)
    serve_control(args.control, device, lies)
    options = {"direct_io": True} if args.direct_io else {}
    fusepy.FUSE(SlowDrive(args.backing, device, lies), args.mountpoint, foreground=True,
                big_writes=True, max_write=1048576, fsname="slowdrive", subtype="slowdrive",
                allow_other=True, **options)


if __name__ == "__main__":
    main()
