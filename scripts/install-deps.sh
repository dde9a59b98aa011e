#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine (as
# root). Usage: install-deps.sh [build|package|all]. "build" is enough for the
# console program; "package" adds what its Debian package needs; "all" adds the
# Windows cross build, Wine, the display and the test tools.
set -euo pipefail
what=${1:-all}

build_pkgs=(cmake g++ make)
package_pkgs=("${build_pkgs[@]}" dpkg-dev file)
all_pkgs=(
  "${package_pkgs[@]}" googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind python3 gzip lz4 zstd xz-utils time
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 fonts-wine
  xvfb x11-utils xauth xdotool imagemagick libx11-dev fonts-ipafont-gothic locales
  man-db debootstrap git
)
case $what in
  build) pkgs=("${build_pkgs[@]}") ;;
  package) pkgs=("${package_pkgs[@]}") ;;
  all) pkgs=("${all_pkgs[@]}") ;;
  *) echo "usage: install-deps.sh [build|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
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
