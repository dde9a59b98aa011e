#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine (as
# root). Usage: install-deps.sh [build|package|win32|all]. "build" is enough
# for the console program; "package" adds what its Debian package needs;
# "win32" is only the cross compiler for zum.exe; "all" is everything the
# tests need: the builds, Wine, the display and the test tools. Says in one
# line what it installs; apt's own output goes to build/logs, shown when apt
# fails.
set -euo pipefail
source "$(dirname "$0")/ci.d/lib.sh"
what=${1:-all}

build_pkgs=(cmake g++ make)
package_pkgs=("${build_pkgs[@]}" dpkg-dev file)
win32_pkgs=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686)
all_pkgs=(
  "${package_pkgs[@]}" googletest libgtest-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev valgrind python3 gzip lz4 zstd xz-utils time
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 fonts-wine
  xvfb x11-utils xauth xdotool imagemagick libx11-dev fonts-ipafont-gothic locales
  man-db debootstrap git
)
case $what in
  build) pkgs=("${build_pkgs[@]}") ;;
  package) pkgs=("${package_pkgs[@]}") ;;
  win32) pkgs=("${win32_pkgs[@]}") ;;
  all) pkgs=("${all_pkgs[@]}") ;;
  *) echo "usage: install-deps.sh [build|package|win32|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
apt_install() {
  apt-get update -q
  [ ${#missing[@]} -eq 0 ] || apt-get install -y -q --no-install-recommends "${missing[@]}"
}
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps: installing ${missing[*]:-nothing new} with apt-get, and what they need${need_update:+ (and the i386 architecture)};" \
    "apt's output goes to build/logs/install-deps-$what.log"
  logged "install-deps-$what" \
    --show '^(Need to get|After this operation|[0-9]+ upgraded, [0-9]+ newly installed)' apt_install
fi
if [ "$what" = all ]; then
  # Wine takes its ANSI code page from the locale: 932 in the Japanese one, as
  # the notices were written for, and 1252 and 936 in the English and Chinese
  # ones, under which the end-to-end step reads them back too.
  generate=
  for locale in ja_JP en_US zh_CN; do
    locale -a 2>/dev/null | grep -qi "^$locale.utf8$" && continue
    sed -i "s/^# *$locale.UTF-8 UTF-8/$locale.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$locale.UTF-8 UTF-8" /etc/locale.gen || echo "$locale.UTF-8 UTF-8" >> /etc/locale.gen
    generate=1
  done
  [ -z "$generate" ] || locale-gen >/dev/null
fi
