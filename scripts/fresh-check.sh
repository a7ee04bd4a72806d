#!/bin/bash
# The test command on a fresh machine: builds a fresh Debian 12 root
# (debootstrap --variant=minbase bookworm, from the mirror this host's apt
# uses), clones the project's committed state into it, runs `bash .ci/run`
# there as root and then, in a fresh clone of its own, as an ordinary user.
# Everything runs in private mount and process namespaces: the mounts the
# run makes and every process it leaves end with it. The root is removed
# afterwards unless --keep is given.
# Usage (as root): fresh-check.sh [--keep] [--reuse DIR] [--root-only]
#   --keep        keep the root (printed at the end)
#   --reuse DIR   run in a root kept by an earlier --keep (not fresh: for iterating)
#   --root-only   skip the run as an ordinary user
# Slow: under 7 minutes on 16 cores, about half of it setting up the root.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
keep=0
reuse=""
as_user=1
while [ $# -gt 0 ]; do
    case "$1" in
        --keep) keep=1 ;;
        --reuse) reuse="$2"; keep=1; shift ;;
        --root-only) as_user=0 ;;
        *) echo "fresh-check: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-check: run as root (debootstrap, chroot, namespaces)" >&2
    exit 2
fi

mirror="$("$top/scripts/debian-mirror.sh" bookworm || true)"
if [ -z "$mirror" ]; then
    echo "fresh-check: no Debian bookworm entry in this host's apt sources" >&2
    exit 2
fi

if [ -n "$reuse" ]; then
    root="$reuse"
else
    if ! command -v debootstrap >/dev/null; then
        echo "fresh-check: installing debootstrap"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends debootstrap >/dev/null
    fi
    root="$(mktemp -d /var/tmp/tolvo-fresh.XXXXXX)"
    chmod 755 "$root"   # the root folder of a system: everyone passes through it
fi
log="$root.log"
cleanup() {
    if [ "$keep" -eq 0 ]; then
        rm -rf --one-file-system "$root"
    else
        echo "fresh-check: root kept in $root"
    fi
}
trap cleanup EXIT

if [ -z "$reuse" ]; then
    echo "fresh-check: debootstrap bookworm from $mirror into $root (log $log)"
    if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1; then
        tail -20 "$log"
        echo "fresh-check: debootstrap failed" >&2
        exit 1
    fi
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Root's clone, from the committed state of this repository.
rm -rf "$root/src"
mkdir -p "$root/src"
git -C "$top" rev-parse HEAD >/dev/null
git clone -q --no-hardlinks "$top" "$root/src/project"
commit="$(git -C "$root/src/project" rev-parse --short HEAD)"

# Inside: a process namespace (everything left running dies with its first
# process) and a private mount namespace (every mount goes with it).
inside() {
    unshare --mount --pid --fork --propagation private -- bash -c '
        set -e
        root="$1"; shift
        mount -t proc proc "$root/proc"
        mount -t sysfs sys "$root/sys"
        mount --bind /dev "$root/dev"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            TERM=dumb "$@"
    ' inside "$root" "$@"
}

set -o pipefail
status=0
echo "fresh-check: bash .ci/run as root in a fresh clone ($commit)"
started=$SECONDS
if ! inside bash -c 'cd /src/project && bash .ci/run' 2>&1 | tee "$root.root-run.log" | tail -n 60; then
    status=1
fi
echo "fresh-check: root run ended after $((SECONDS - started)) s, status $status"

if [ "$as_user" -eq 1 ]; then
    # A fresh clone of the user's own; set-up is done, so no sudo is needed.
    inside bash -c 'id tolvo >/dev/null 2>&1 || useradd --create-home --shell /bin/bash tolvo'
    rm -rf "$root/home/tolvo/project"
    git clone -q --no-hardlinks "$top" "$root/home/tolvo/project"
    inside bash -c 'chown -R tolvo: /home/tolvo/project'
    echo "fresh-check: bash .ci/run as an ordinary user in a fresh clone"
    started=$SECONDS
    user_status=0
    if ! inside runuser -u tolvo -- env HOME=/home/tolvo bash -c 'cd ~/project && bash .ci/run' 2>&1 |
            tee "$root.user-run.log" | tail -n 40; then
        user_status=1
    fi
    echo "fresh-check: user run ended after $((SECONDS - started)) s, status $user_status"
    [ "$user_status" -eq 0 ] || status=1
fi
echo "fresh-check: logs in $root.root-run.log and $root.user-run.log"
exit $status
