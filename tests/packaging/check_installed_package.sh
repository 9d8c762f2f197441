#!/usr/bin/env bash
# The whole life of the Debian package on this machine, after check_package.sh has made it and
# lintian has passed it: `apt-get install`, the installed desktop entry and metainfo validated,
# the program started from its desktop entry with gtk-launch under Xvfb until its window shows,
# the window's WM_CLASS naming the entry (its file name and its StartupWMClass), the app_icon
# name resolved by the system's icon theme, then `apt-get purge`, after which no
# file of the package may be left. Installs system-wide, so it is run by `make package-check`
# (as root, or through sudo), never by `make test`.
#
#   check_installed_package.sh PACKAGE.deb ICON_LOOKUP
set -euo pipefail

deb=$(realpath "${1:?usage: check_installed_package.sh PACKAGE.deb ICON_LOOKUP}")
icon_lookup=${2:?usage: check_installed_package.sh PACKAGE.deb ICON_LOOKUP}
name=$(dpkg-deb -f "$deb" Package)
as_root=()
((EUID == 0)) || as_root=(sudo)

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step "apt-get install $deb"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
files=$(dpkg-query -L "$name")
entry=$(grep '^/usr/share/applications/.*\.desktop$' <<<"$files")
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' <<<"$files")
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo" >/dev/null
echo "installed: $(command -v brightdock-desktop), $entry, $metainfo"

step "the icon theme resolves the notifications' app_icon"
# dpkg's trigger has refreshed the hicolor cache; refresh it anyway, as the issue's check does.
"${as_root[@]}" gtk-update-icon-cache --quiet /usr/share/icons/hicolor
for size in 32 128; do
  found=$("$icon_lookup" brightdock-desktop "$size" 1) || fail "no icon brightdock-desktop at $size"
  grep -Fqx "$found" <<<"$files" || fail "brightdock-desktop at $size resolves to $found, not ours"
  echo "brightdock-desktop at $size: $found"
done

step "gtk-launch ${entry##*/} under Xvfb"
entry_id=$(basename "$entry" .desktop)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ "$startup_class" == "$entry_id" ]] || fail "StartupWMClass $startup_class is not the entry's name $entry_id"
scratch=$(mktemp -d)
cleanup() {
  [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null
  pkill -f /usr/bin/brightdock-desktop 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$scratch/display")"
# The session's bus and the services it starts talk on standard error; shown only on failure.
if ! XDG_DATA_HOME="$scratch/data" dbus-run-session -- bash -c '
  gtk-launch "$1" &
  for _ in $(seq 300); do
    window=$(xdotool search --name "^Velmora BrightDock$" 2>/dev/null | head -1) && [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "${window:-}" ]] || exit 1
  echo "window $window: \"$(xdotool getwindowname "$window")\", $(xwininfo -id "$window" | grep -E "Width|Height" | tr -s " " | tr "\n" " ")"
  pid=$(xdotool getwindowpid "$window")
  echo "process $pid: $(readlink "/proc/$pid/exe")"
  class=$(xprop -id "$window" WM_CLASS)
  echo "$class"
  kill "$pid"
  [[ "$class" == "WM_CLASS(STRING) = \"$2\", \"$2\"" ]] || { echo "WM_CLASS is not $2" >&2; exit 1; }
' _ "${entry##*/}" "$entry_id" 2>"$scratch/session.log"; then
  cat "$scratch/session.log" >&2
  fail "the program did not show its window, or its WM_CLASS does not name its entry"
fi

step "apt-get purge $name"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$name" >/dev/null
left=()
while read -r path; do
  [[ -f "$path" || -L "$path" ]] && left+=("$path")
  # Folders of its own (not shared ones such as /usr/share/icons/hicolor/32x32/apps).
  if [[ -d "$path" && "$path" == *"$name"* ]]; then left+=("$path"); fi
done <<<"$files"
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
dpkg-query -W "$name" >/dev/null 2>&1 && fail "dpkg still knows $name"
echo "removed: nothing of $name is left"
