#!/usr/bin/env bash
# The README's two commands where it counts, in their order. First its first
# command, `bash scripts/zum.sh FILE`, here in this folder, as a user who now
# runs the tests has done: the ResultNN folder it makes (removed again at the
# end) must be one that git ignores, so that it is not in the copy below.
# Then, in a fresh minimal Debian 12 (debootstrap --variant=minbase bookworm)
# holding only what a clone of the project holds, the first command installs
# what it needs, builds the program and makes its ResultNN, which is found as
# the one folder that the drop added, and ends by saying where the program is;
# then the package of the package step is installed there with apt as the
# README installs it, the installed zum is run, and `man zum` must show every
# notice: its Japanese text under C.UTF-8, and its English meaning on the same
# line under POSIX, the locale a fresh machine starts in. The pristine root
# and apt's downloads are cached on this machine between runs (ZUM_CI_CACHE,
# by default /var/cache/zum-ci), so a later run fetches little.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$ci_root
cache=${ZUM_CI_CACHE:-/var/cache/zum-ci}
mirror=${ZUM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() { echo "27-fresh-debian: $*" >&2; exit 1; }

# new_result BEFORE: the one ResultNN folder of the current directory that is
# not in BEFORE (the folders there before a drop). Given to the root as well.
new_result='new_result() {
    local made
    made=$(comm -13 <(printf "%s\n" $1) <(ls -d Result[0-9][0-9] 2>/dev/null))
    [ -n "$made" ] && [ "$(wc -l <<<"$made")" = 1 ] || { echo "the drop made no one new ResultNN folder: [$made]" >&2; return 1; }
    echo "$made"
}'
eval "$new_result"
result_dirs() { ls -d Result[0-9][0-9] 2>/dev/null || true; }

deb=$(ls "$root"/build/release/zum_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package in build/release (made by the package step)"

chroot='' host_made='' mounted=()
cleanup() {
    local i
    for (( i = ${#mounted[@]} - 1; i >= 0; i-- )); do umount -l "${mounted[i]}" 2>/dev/null || true; done
    [ -z "$chroot" ] || rm -rf --one-file-system "$chroot"
    [ -z "$host_made" ] || rm -rf "${root:?}/$host_made"
    rm -rf "$host_work"
}
host_work=$(mktemp -d)
trap cleanup EXIT

printf 'notes of a user who follows the README\n%.0s' 1 2 3 >"$host_work/notes.txt"
cd "$root"
before=$(result_dirs)
logged fresh-first-command-here bash scripts/zum.sh "$host_work/notes.txt" \
    || fail "the README's first command failed in $root"
host_made=$(new_result "$before") || fail "the README's first command made no ResultNN in $root"
[ -f "$host_made/notes.zum" ] || fail "the README's first command made no $host_made/notes.zum"
echo "here: bash scripts/zum.sh FILE made $host_made/notes.zum; it stays here while the clone is copied"

mkdir -p "$cache/apt-archives/partial"
tarball=$cache/bookworm-minbase.tar
if [ ! -f "$tarball" ]; then
    fresh=$(mktemp -d /var/tmp/zum-debootstrap-XXXXXX)
    logged fresh-debootstrap debootstrap --variant=minbase bookworm "$fresh" "$mirror" || fail "debootstrap failed"
    tar -C "$fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf "$fresh"
fi

chroot=$(mktemp -d /var/tmp/zum-fresh-XXXXXX)
tar -C "$chroot" -xf "$tarball"
chmod 755 "$chroot"  # a root folder that everyone may enter, as on a real machine
mount -t proc proc "$chroot/proc" && mounted+=("$chroot/proc")
mount --bind /dev "$chroot/dev" && mounted+=("$chroot/dev")
mount --bind /dev/pts "$chroot/dev/pts" && mounted+=("$chroot/dev/pts")
mount --bind "$cache/apt-archives" "$chroot/var/cache/apt/archives" && mounted+=("$chroot/var/cache/apt/archives")
cp /etc/resolv.conf "$chroot/etc/resolv.conf"

# The project as a clone holds it: the tracked files and any new ones that git
# does not ignore, or everything but the builds and drops where this is no git
# checkout.
mkdir -p "$chroot/src/zum"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -co --exclude-standard -z | (cd "$root" && tar --null -T - -cf -)
else
    tar -C "$root" --exclude=./build --exclude='./Result[0-9][0-9]' -cf - .
fi | tar -C "$chroot/src/zum" -xf -
[ ! -e "$chroot/src/zum/$host_made" ] || fail "the copy of the clone holds $host_made: git does not ignore ResultNN folders"
mkdir -p "$chroot/src/zum/build/release"
cp "$deb" "$chroot/src/zum/build/release/"

# Every notice as its console line begins, CAPTION<tab>TEXT<tab>MEANING, from
# the one table of their texts.
awk '
/NoticeCaption kCaption[A-Za-z]*\{/ { cap = $0; sub(/.*NoticeCaption /, "", cap); sub(/\{.*/, "", cap) }
cap != "" && /u"/ { s = $0; sub(/.*u"/, "", s); sub(/".*/, "", s); caption[cap] = s; cap = "" }
/\{NoticeId::/ { row = $0; sub(/.*&/, "", row); sub(/,.*/, "", row); text = ""; next }
row != "" && text == "" && /u"/ { text = $0; sub(/.*u"/, "", text); sub(/".*/, "", text); next }
row != "" && text != "" { m = $0; sub(/^ *"/, "", m); sub(/"\},?$/, "", m); print caption[row] "\t" text "\t" m; row = "" }
' "$root/batch/notice_texts.h" >"$chroot/tmp/notices"
[ "$(wc -l <"$chroot/tmp/notices")" = "$(grep -c '{NoticeId::' "$root/batch/notice_texts.h")" ] \
    && ! grep -qP '^\t|\t\t|\t$' "$chroot/tmp/notices" || fail "could not read every notice of batch/notice_texts.h"

# Each run's output goes to a log of its own, shown when it fails.
in_root() {
    logged "fresh-$1" chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        /bin/bash -c "$2"
}
# apt downloads as its own user, into the cache shared with this machine.
in_root apt-user 'chown -R _apt:root /var/cache/apt/archives/partial'

in_root first-command '
set -euo pipefail
'"$new_result"'
printf "notes of a fresh machine\n%.0s" 1 2 3 4 >/tmp/notes.txt
cd /src/zum
before=$(ls -d Result[0-9][0-9] 2>/dev/null || true)
bash scripts/zum.sh /tmp/notes.txt 2>&1 | tee /tmp/said
made=$(new_result "$before")
# One line of its own before apt, apt itself in a log, and where zum is at the end.
grep -q "^install-deps: installing cmake g++ make with apt-get" /tmp/said
! grep -q "^Setting up " /tmp/said
test "$(tail -n 1 /tmp/said)" = "zum.sh: zum is /src/zum/build/program/app/zum; run it next as /src/zum/build/program/app/zum FILE... (Install in README.md puts it on the PATH)"
test -f "$made/notes.zum" && test -f "$made/pack.zub"
before=$(ls -d Result[0-9][0-9])
build/program/app/zum --quiet "$made/notes.zum"
restored=$(new_result "$before")
cmp /tmp/notes.txt "$restored/notes.org"
echo "$made $restored" >/tmp/made
' || fail "the README's first command failed in the fresh root"
read -r made restored <"$chroot/tmp/made"
echo "fresh root: bash scripts/zum.sh FILE made $made/notes.zum and pack.zub; zum restored it in $restored"

in_root package '
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends man-db
cd /src/zum
# As the README installs it: from a path that apt'"'"'s own user may read, with no note.
cp build/release/zum_*.deb /tmp/ && apt-get install -y /tmp/zum_*.deb 2>&1 | tee /tmp/apt-said
! grep -q "^N: " /tmp/apt-said
mkdir /tmp/drop && cd /tmp/drop
printf "a drop for the installed program\n" >a.txt
zum --quiet a.txt
zum --quiet Result00/pack.zub
cmp a.txt Result01/a.txt
zum --version
' || fail "the package failed in the fresh root"
echo "fresh root: the package installed with apt, and its zum works"

# Wide enough that no notice's line is broken.
in_root manual '
set -uo pipefail
export MANWIDTH=250
utf8=$(man zum | sed "s/^ *//")
posix=$(env -u LANG man zum | sed "s/^ *//")
bad=0
while IFS="	" read -r caption text meaning; do
    grep -qxF "$caption: $text ($meaning)" <<<"$utf8" || { echo "under C.UTF-8 no line: $caption: $text ($meaning)"; bad=1; }
    shown=$caption
    LC_ALL=C grep -q "[^ -~]" <<<"$caption" && shown=...
    grep -qxF "$shown: ... ($meaning)" <<<"$posix" || { echo "under POSIX no line: $shown: ... ($meaning)"; bad=1; }
done </tmp/notices
exit $bad
' || fail "man zum of the installed page does not show every notice"
echo "fresh root: man zum shows all $(wc -l <"$chroot/tmp/notices") notices under C.UTF-8, and their English meaning under POSIX"
