#!/usr/bin/env bash
# The user's menu entries are scripts/run's alone. The setup that scripts/test, scripts/build and CI
# run (scripts/setup test, build) leaves the entries and icons a user has byte-identical, wherever the clone
# that runs it is; `scripts/setup --entries` (what scripts/run does) points the entry at the program
# scripts/run builds (build-run/app/murmelio), and once that program is built the entry's Exec names
# a program that exists. Runs against data folders of its own.
set -euo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
exec_of() { sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$1" | head -1; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# user_data DIR: the entries and icons a user has under DIR, installed from another clone.
user_data() {
  mkdir -p "$1/applications" "$1/icons/hicolor/scalable/apps"
  local entry
  for entry in murmelio murmelio-import; do
    sed "s|@MURMELIO_BINDIR@|/home/someone/murmelio/build-run/app|g" \
      "$root/resources/desktop/$entry.desktop.in" >"$1/applications/$entry.desktop"
    printf '<svg xmlns="http://www.w3.org/2000/svg"/>\n' >"$1/icons/hicolor/scalable/apps/$entry.svg"
  done
  printf '[MIME Cache]\naudio/x-wav=murmelio-import.desktop;\n' >"$1/applications/mimeinfo.cache"
}

# The setup of a test run, with the user's folders found through XDG_DATA_HOME and through HOME.
for where in xdg home; do
  home="$tmp/$where/home"
  mkdir -p "$home"
  if [[ "$where" == xdg ]]; then
    data="$tmp/$where/data"
    user_data "$data"
    cp -a "$data" "$tmp/$where/before"
    HOME="$home" XDG_DATA_HOME="$data" MURMELIO_BUILD_DIR="$tmp/build-release" "$root/scripts/setup" test
  else
    data="$home/.local/share"
    user_data "$data"
    cp -a "$data" "$tmp/$where/before"
    env -u XDG_DATA_HOME HOME="$home" MURMELIO_BUILD_DIR="$tmp/build-release" "$root/scripts/setup" test
  fi
  diff -r "$tmp/$where/before" "$data" >&2 || fail "setup changed the user's entries ($where)"
done

export HOME="$tmp/run-home" XDG_DATA_HOME="$tmp/run-data"
entry="$XDG_DATA_HOME/applications/murmelio.desktop"
# scripts/run's step before its program exists names the program scripts/run builds.
"$root/scripts/setup" --entries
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
