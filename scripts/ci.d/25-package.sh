#!/usr/bin/env bash
# The Debian package as the README makes it (scripts/package.sh), and
# `cmake --install` of that build into a staging folder; then the package
# installed with apt on this machine, the installed zum run on a small drop,
# its manual page found, and the package removed again. Leaves the package in
# build/release for the fresh-machine step.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$ci_root
build=$root/build/release
fail() { echo "25-package: $*" >&2; exit 1; }

# Without warnings both where the Japanese texts show and where they cannot
# (POSIX, as a fresh machine starts): there no glyph may be lost.
LC_ALL=C.UTF-8 man --warnings -l "$root/app/zum.1" 2>&1 >/dev/null | { ! grep .; } || fail "man reports warnings in app/zum.1"
env -u LANGUAGE -u LANG LC_ALL=C man --warnings -l "$root/app/zum.1" 2>&1 >/dev/null | { ! grep .; } \
    || fail "man reports warnings in app/zum.1 under POSIX"

logged package bash "$root/scripts/package.sh" -DZUM_WERROR=ON
deb=$(tail -n 1 "$ci_logs/package.log")
stage=$build/stage
rm -rf "$stage"
logged package-stage cmake --install "$build" --prefix "$stage"
[ -x "$stage/bin/zum" ] && [ -f "$stage/share/man/man1/zum.1" ] || fail "cmake --install put $(cd "$stage" && find . -type f)"

info=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
echo "$info"
grep -qx "Version: $(sed -n 's/^project(zum VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" <<<"$info" || fail "wrong version"
grep -qx "Architecture: $(dpkg --print-architecture)" <<<"$info" || fail "wrong architecture"
grep -q '^Depends: .*libc6' <<<"$info" || fail "no dependency on libc6"
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/zum$' <<<"$contents" || fail "the package holds no /usr/bin/zum"
grep -q '\./usr/share/man/man1/zum\.1' <<<"$contents" || fail "the package holds no manual page"

if dpkg-query -W -f='${Status}' zum 2>/dev/null | grep -q 'install ok installed'; then
    fail "a package zum is installed already; remove it first"
fi
export DEBIAN_FRONTEND=noninteractive
trap 'apt-get remove -y -q zum >/dev/null 2>&1 || true' EXIT
logged package-install apt-get install -y -q "$deb"

work=$(mktemp -d)
printf 'a small drop for the installed program\n%.0s' 1 2 3 >"$work/notes.txt"
( cd "$work" && /usr/bin/zum --quiet notes.txt && /usr/bin/zum --quiet Result00/notes.zum )
cmp -s "$work/notes.txt" "$work/Result01/notes.org" || fail "the installed zum did not restore its own stream"
[ -f "$work/Result00/pack.zub" ] || fail "the installed zum wrote no pack.zub"
rm -rf "$work"
/usr/bin/zum --version

# A machine that keeps no manual pages (a dpkg path-exclude, as in some
# container images) drops the page on install; that is its choice.
if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
    echo "this machine's dpkg leaves out manual pages: man -w not checked"
else
    echo "man -w zum: $(man -w zum)"
fi

logged package-remove apt-get remove -y -q zum
trap - EXIT
[ ! -e /usr/bin/zum ] || fail "removing the package left /usr/bin/zum"
echo "package $(basename "$deb"): installed, used and removed"
