#!/usr/bin/env bash
# The desktop entries scripts/run installs (scripts/setup --entries) never change which application
# opens a type: for every type they declare, gio and xdg-mime name the application they named before
# where one opened it, and never the hidden import entry where none did; the import entry still
# shows among the type's applications ("open with"). Each case is a private XDG home and system data
# folder with a player's entry for some of the types, its MIME cache built as a desktop builds it:
#   no defaults list       the player is found through the caches alone
#   defaults lists         the system's mimeapps.list names the player for some types; the user's
#                          names another default and holds other sections, which stay as they
#                          were; a second run changes nothing more
#   an earlier run's entries  the entries are in the user's folder and its cache already, as an
#                          earlier version left them (the import entry the default): the run mends it
# The cases run at once, each in a process of its own.
set -euo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v update-desktop-database >/dev/null || fail "update-desktop-database is missing (package desktop-file-utils)"
command -v gio >/dev/null || fail "gio is missing (package libglib2.0-bin)"

mapfile -t types < <(sed -n 's/^MimeType=//p' "$root"/resources/desktop/murmelio{,-import}.desktop.in |
                     tr ';' '\n' | grep -v '^$' | sort -u)
[[ ${#types[@]} -ge 10 ]] || fail "the entries declare only ${#types[@]} types"
player_types="audio/mpeg;audio/x-aiff;audio/aac;audio/x-wav;video/mp4;video/quicktime;"

# The programs the entries name (TryExec hides an entry whose program is missing).
mkdir -p "$tmp/run/app"
for program in murmelio murmelio-import; do
  printf '#!/bin/sh\n' >"$tmp/run/app/$program"
  chmod +x "$tmp/run/app/$program"
done

# openers FILE: "TYPE GIO XDG-MIME" for every type, as the tools answer in this environment.
openers() {
  local type i=0
  for type in "${types[@]}"; do
    i=$((i + 1))
    ( printf '%s %s %s\n' "$type" \
        "$(LC_ALL=C gio mime "$type" 2>/dev/null | sed -n '1s/^Default application for .*: //p' | grep . || echo -)" \
        "$(xdg-mime query default "$type" 2>/dev/null | grep . || echo -)" >"$1.$i" ) &
  done
  wait
  for ((i = 1; i <= ${#types[@]}; i++)); do cat "$1.$i"; rm -f "$1.$i"; done >"$1"
}

# check_case CASE: sets up the case, runs the entries' install and checks the openers; exits on a fault.
check_case() {
  local case="$1" dir type tool before after gio_before xdg_before gio_after xdg_after list
  dir="$tmp/${case// /-}"
  mkdir -p "$dir/system/applications" "$dir/home"
  export HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" XDG_CONFIG_HOME="$dir/home/config"
  export XDG_DATA_DIRS="$dir/system" XDG_CONFIG_DIRS="$dir/system-config"
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
  printf '[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true %%F\nMimeType=%s\n' "$player_types" \
    >"$dir/system/applications/player.desktop"
  printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %%F\nMimeType=audio/x-wav;\n' \
    >"$dir/system/applications/other.desktop"
  case "$case" in
    "defaults lists")
      printf '[Default Applications]\naudio/mpeg=player.desktop\nvideo/mp4=player.desktop\n' \
        >"$dir/system/applications/mimeapps.list"
      mkdir -p "$XDG_CONFIG_HOME"
      printf '[Added Associations]\ntext/plain=other.desktop;\n\n[Default Applications]\naudio/x-wav=other.desktop\n' \
        >"$XDG_CONFIG_HOME/mimeapps.list" ;;
  esac
  update-desktop-database -q "$dir/system/applications"
  openers "$dir/before"
  grep -q ' player.desktop ' "$dir/before" || fail "$case: the player opens no type before (the fixture is wrong)"
  grep -q ' - -$' "$dir/before" || fail "$case: every type has an opener before (the fixture is wrong)"

  if [[ "$case" == "an earlier run's entries" ]]; then
    mkdir -p "$XDG_DATA_HOME/applications"
    for entry in murmelio murmelio-import; do
      sed "s|@MURMELIO_BINDIR@|$tmp/run/app|g" "$root/resources/desktop/$entry.desktop.in" \
        >"$XDG_DATA_HOME/applications/$entry.desktop"
    done
    update-desktop-database -q "$XDG_DATA_HOME/applications"
    [[ "$(LC_ALL=C gio mime audio/mpeg | sed -n '1s/^Default application for .*: //p')" == murmelio-import.desktop ]] ||
      fail "$case: the earlier run's entries are not the default (the fixture is wrong)"
  fi
  MURMELIO_RUN_DIR="$tmp/run" "$root/scripts/setup" --entries
  [[ -s "$XDG_DATA_HOME/applications/mimeinfo.cache" ]] || fail "$case: no MIME cache in the user's folder"
  openers "$dir/after"
  while read -r type gio_before xdg_before && read -r _ gio_after xdg_after <&3; do
    for tool in gio xdg-mime; do
      if [[ $tool == gio ]]; then before="$gio_before" after="$gio_after"; else before="$xdg_before" after="$xdg_after"; fi
      if [[ "$before" != - && "$after" != "$before" ]]; then
        fail "$case: $tool names $after for $type, $before before the entries"
      fi
      [[ "$after" != murmelio-import.desktop ]] || fail "$case: $tool names the import entry for $type"
    done
  done <"$dir/before" 3<"$dir/after"
  # "Open with" still offers the import entry.
  LC_ALL=C gio mime audio/mpeg | sed -n '/^Registered applications:/,/^Recommended/p' | grep -q 'murmelio-import.desktop' ||
    fail "$case: the import entry is not among audio/mpeg's applications"
  if [[ "$case" == "defaults lists" ]]; then
    grep -qx 'text/plain=other.desktop;' "$XDG_CONFIG_HOME/mimeapps.list" || fail "$case: the user's associations changed"
    grep -qx 'audio/x-wav=other.desktop' "$XDG_CONFIG_HOME/mimeapps.list" || fail "$case: the user's default changed"
    [[ "$(grep -c '^audio/x-wav=' "$XDG_CONFIG_HOME/mimeapps.list")" == 1 ]] || fail "$case: audio/x-wav named twice"

    # A second run (scripts/run starts again) changes nothing more.
    list="$XDG_CONFIG_HOME/mimeapps.list"
    cp "$list" "$dir/list-once"
    MURMELIO_RUN_DIR="$tmp/run" "$root/scripts/setup" --entries
    cmp -s "$dir/list-once" "$list" || fail "$case: a second run changed the user's mimeapps.list"
  fi
  echo "$case: $(grep -c ' - -$' "$dir/before") types without an opener, the rest kept; the import entry in \"open with\""
}

pids=()
for case in "no defaults list" "defaults lists" "an earlier run's entries"; do
  ( check_case "$case" ) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
