#!/usr/bin/env bash
# The menu entry that scripts/setup installs points at the program scripts/run builds and starts
# (build-run/app/murmelio), whichever build ran setup; once that program is built, the entry's Exec
# names a program that exists. Runs against a data folder of its own.
set -euo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
entry="$XDG_DATA_HOME/applications/murmelio.desktop"
exec_of() { sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$1" | head -1; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# A test or release build runs setup with its own build folder: the entry still names scripts/run's.
MURMELIO_BUILD_DIR="$tmp/build-release" "$root/scripts/setup"
[[ -f "$entry" ]] || fail "no entry at $entry"
[[ "$(exec_of "$entry")" == "$root/build-run/app/murmelio" ]] || fail "Exec is $(exec_of "$entry"), not $root/build-run/app/murmelio"
grep -q "^TryExec=$root/build-run/app/murmelio$" "$entry" || fail "TryExec does not name the same program"

# What scripts/run does after its build: the entry names the program it built, which exists.
mkdir -p "$tmp/run/app"
printf '#!/bin/sh\n' >"$tmp/run/app/murmelio"
chmod +x "$tmp/run/app/murmelio"
MURMELIO_RUN_DIR="$tmp/run" "$root/scripts/setup" --entries
program="$(exec_of "$entry")"
[[ "$program" == "$tmp/run/app/murmelio" ]] || fail "after the build Exec is $program"
[[ -x "$program" ]] || fail "Exec names $program, which is not there"
echo "desktop entry: Exec=$program"
