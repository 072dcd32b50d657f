#!/usr/bin/env bash
# scripts/check-packages judges each command's own plan against a package state, and scripts/setup
# plans no sound-server daemon outside CI. Against desktop states modelled from this machine's
# (scripts/check-packages --model; nothing is installed or removed here):
#   - the desktop without an X server package (x11-common installed before, pulled in by xdg-utils'
#     recommendations) passes: a package installed before is never a command's;
#   - on the desktop with pipewire-pulse and without pipewire-audio, `scripts/setup --plan test`
#     and `--plan bench` install none of pulseaudio, pipewire, wireplumber, pipewire-pulse and say
#     why, where apt sees no conflict (with CI=true they are planned);
#   - on the PipeWire desktop, plans made to hold each fault the check reports (a setup of the
#     test's own, MURMELIO_SETUP) are reported with that fault, and the state's name.
# Needs apt's package lists, not root.
set -euo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check="$root/scripts/check-packages"

# The modelled states, made at once.
pids=()
for state in pipewire-audio pipewire-pulse no-x-server; do
  mkdir -p "$tmp/$state"
  "$check" --model "$state" "$tmp/$state/status" >"$tmp/$state.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || { cat "$tmp"/*.log >&2; fail "a modelled state could not be made"; }; done
installed() { dpkg-query --admindir="$tmp/$1" -W -f='${Status}\n' "$2" 2>/dev/null | grep -q 'install ok installed'; }
installed no-x-server x11-common || fail "the no-X-server desktop has no x11-common (the state is not the one meant)"
for server in xserver-xorg-core xwayland xvfb; do
  ! installed no-x-server "$server" || fail "the no-X-server desktop has $server"
done
installed pipewire-pulse pipewire-pulse && ! installed pipewire-pulse pipewire-audio ||
  fail "the pipewire-pulse desktop is not pipewire-pulse without pipewire-audio"

# The desktop without an X server passes.
"$check" --status "$tmp/no-x-server/status" >"$tmp/no-x.out" 2>&1 ||
  { cat "$tmp/no-x.out" >&2; fail "the check reports faults on the desktop without an X server"; }

# The pipewire-pulse desktop: no sound-server daemon planned outside CI, and a line says why.
printf 'Dir::State::status "%s";\n' "$tmp/pipewire-pulse/status" >"$tmp/pipewire-pulse/apt.conf"
for command in test bench; do
  plan="$(APT_CONFIG="$tmp/pipewire-pulse/apt.conf" env -u CI "$root/scripts/setup" --plan "$command")"
  install_line="$(grep '^install:' <<<"$plan")"
  for server in pulseaudio pipewire wireplumber pipewire-pulse; do
    [[ " ${install_line#install:} " != *" $server "* ]] || fail "setup --plan $command installs $server on the pipewire-pulse desktop"
  done
  grep -q '^left out: pulseaudio (a sound-server daemon' <<<"$plan" ||
    fail "setup --plan $command does not say why pulseaudio is left out: $plan"
done
plan="$(APT_CONFIG="$tmp/pipewire-pulse/apt.conf" CI=true "$root/scripts/setup" --plan test)"
grep -q '^install:.* pulseaudio ' <<<"$plan " || fail "in CI setup --plan test does not install pulseaudio"

# A setup whose plans hold the faults, one command each; the check must name each.
cat >"$tmp/setup" <<'EOF'
#!/usr/bin/env bash
case "$2" in
  run) echo "install: lighttpd" ;;
  build) echo "install: "; echo "left out: pulseaudio (would remove pipewire-audio)" ;;
  test) echo "install: pulseaudio" ;;
  bench) echo "install: avahi-daemon" ;;
  fuzz) exit 1 ;;
esac
EOF
chmod +x "$tmp/setup"
state="$tmp/pipewire-audio/status"
if MURMELIO_SETUP="$tmp/setup" "$check" --status "$state" >"$tmp/faults.out" 2>&1; then
  cat "$tmp/faults.out" >&2
  fail "the check passes plans that hold faults"
fi
while IFS='|' read -r what expected; do
  grep -qF -- "$expected" "$tmp/faults.out" || { cat "$tmp/faults.out" >&2; fail "$what is not reported: $expected"; }
done <<EOF
a daemon in scripts/run's set|scripts/run ($state) installs lighttpd
a web server's system service|scripts/run ($state) installs lighttpd, which ships a system service
a daemon asked for and left out here|scripts/build ($state) installs pulseaudio
a removal|scripts/test ($state) removes pipewire-alsa pipewire-audio
a sound-server daemon outside CI|scripts/test ($state) installs pulseaudio, a sound-server daemon, outside CI
a user service for every user|scripts/test ($state) installs pulseaudio, which enables a user service
the Avahi daemon outside CI|scripts/bench ($state) installs avahi-daemon outside CI
the Avahi daemon's system service|scripts/bench ($state) installs avahi-daemon, which ships a system service
a plan that failed|scripts/fuzz ($state): scripts/setup --plan failed
EOF
echo "package check: the no-X-server desktop passes, the pipewire-pulse desktop gets no sound server, 9 faults reported"
