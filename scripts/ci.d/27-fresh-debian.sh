#!/usr/bin/env bash
# The README's first command where it counts: in a fresh minimal Debian 12
# (debootstrap --variant=minbase bookworm) holding only a copy of the
# project, `bash scripts/zum.sh FILE` installs what it needs, builds the
# program and makes its ResultNN; then the package of the package step is
# installed there with apt and the installed zum is run. The pristine root
# and apt's downloads are cached on this machine between runs (ZUM_CI_CACHE,
# by default /var/cache/zum-ci), so a later run fetches little.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${ZUM_CI_CACHE:-/var/cache/zum-ci}
mirror=${ZUM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() { echo "27-fresh-debian: $*" >&2; exit 1; }

deb=$(ls "$root"/build/release/zum_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package in build/release (made by the package step)"
mkdir -p "$cache/apt-archives/partial"
tarball=$cache/bookworm-minbase.tar
if [ ! -f "$tarball" ]; then
    fresh=$(mktemp -d /var/tmp/zum-debootstrap-XXXXXX)
    debootstrap --variant=minbase bookworm "$fresh" "$mirror" >/dev/null || fail "debootstrap failed"
    tar -C "$fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf "$fresh"
fi

chroot=$(mktemp -d /var/tmp/zum-fresh-XXXXXX)
mounted=()
cleanup() {
    local i
    for (( i = ${#mounted[@]} - 1; i >= 0; i-- )); do umount -l "${mounted[i]}" 2>/dev/null || true; done
    rm -rf --one-file-system "$chroot"
}
trap cleanup EXIT
tar -C "$chroot" -xf "$tarball"
chmod 755 "$chroot"  # a root folder that everyone may enter, as on a real machine
mount -t proc proc "$chroot/proc" && mounted+=("$chroot/proc")
mount --bind /dev "$chroot/dev" && mounted+=("$chroot/dev")
mount --bind /dev/pts "$chroot/dev/pts" && mounted+=("$chroot/dev/pts")
mount --bind "$cache/apt-archives" "$chroot/var/cache/apt/archives" && mounted+=("$chroot/var/cache/apt/archives")
cp /etc/resolv.conf "$chroot/etc/resolv.conf"

# The project as a clone holds it: the tracked files and any new ones, or
# everything but the builds where this is no git checkout.
mkdir -p "$chroot/src/zum"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -co --exclude-standard -z | (cd "$root" && tar --null -T - -cf -)
else
    tar -C "$root" --exclude=./build -cf - .
fi | tar -C "$chroot/src/zum" -xf -
cp "$deb" "$chroot/tmp/"

log=$root/build/fresh-debian.log
: >"$log"
# Each run's output goes to the log, shown when it fails.
in_root() {
    chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        /bin/bash -c "$1" >>"$log" 2>&1 || { tail -n 40 "$log"; return 1; }
}
# apt downloads as its own user, into the cache shared with this machine.
in_root 'chown -R _apt:root /var/cache/apt/archives/partial'

start=$(date +%s)
in_root '
set -euo pipefail
printf "notes of a fresh machine\n%.0s" 1 2 3 4 >/tmp/notes.txt
cd /src/zum
bash scripts/zum.sh /tmp/notes.txt
test -f Result00/notes.zum && test -f Result00/pack.zub
build/program/app/zum --quiet Result00/notes.zum
cmp /tmp/notes.txt Result01/notes.org
' || fail "the README's first command failed in the fresh root"
echo "fresh root: bash scripts/zum.sh FILE made Result00/notes.zum and pack.zub in $(( $(date +%s) - start )) s"

in_root '
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q /tmp/'"$(basename "$deb")"' >/dev/null
mkdir /tmp/drop && cd /tmp/drop
printf "a drop for the installed program\n" >a.txt
zum --quiet a.txt
zum --quiet Result00/pack.zub
cmp a.txt Result01/a.txt
zum --version
' || fail "the package failed in the fresh root"
echo "fresh root: the package installed with apt, and its zum works"
