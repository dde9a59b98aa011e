#!/usr/bin/env bash
# The real sizes behind the unit tests' stand-in limits: a ".zum" and a
# "pack.zub"-shaped archive each longer than 4 GiB - 1 bytes, read back
# through the console program of the host step. Skipped, with a line saying
# so, where the disk has less than the 9 GB it needs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
zum=$(realpath -m "${ZUM_EXE:-$ci_root/build/host/app/zum}")
logged large-files --show '^large-files: ' bash "$ci_root/scripts/large-files.sh" "$zum"
