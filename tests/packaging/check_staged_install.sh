#!/usr/bin/env bash
# Installs the build into a staging folder as `cmake --install` does and checks what a desktop
# reads of it: the desktop entry and the AppStream metainfo pass their validators, and the icon
# theme resolves the executable's name (the app_icon of its notifications) to the installed icons.
#
#   check_staged_install.sh BUILD_DIR ICON_LOOKUP
set -euo pipefail

build=${1:?usage: check_staged_install.sh BUILD_DIR ICON_LOOKUP}
icon_lookup=${2:?usage: check_staged_install.sh BUILD_DIR ICON_LOOKUP}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
share="$stage/usr/share"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ -x "$stage/usr/bin/brightdock-desktop" ]] || fail "no usr/bin/brightdock-desktop"
entries=("$share"/applications/*.desktop)
metainfo=("$share"/metainfo/*.metainfo.xml)
((${#entries[@]} == 1)) || fail "expected one desktop entry, found ${entries[*]}"
((${#metainfo[@]} == 1)) || fail "expected one metainfo file, found ${metainfo[*]}"

desktop-file-validate "${entries[0]}" || fail "desktop-file-validate rejects ${entries[0]##*/}"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects ${metainfo[0]##*/}"

# The metainfo names the desktop entry and the version the configuration gives.
entry_id=${entries[0]##*/}
grep -q "<launchable type=\"desktop-id\">$entry_id</launchable>" "${metainfo[0]}" ||
  fail "the metainfo does not launch $entry_id"
grep -q '<release version="1.1.0"' "${metainfo[0]}" || fail "the metainfo's release is not 1.1.0"
grep -qx 'Exec=brightdock-desktop' "${entries[0]}" || fail "the entry does not run brightdock-desktop"
grep -qx 'Icon=brightdock-desktop' "${entries[0]}" || fail "the entry's icon is not brightdock-desktop"
# The window's class names the entry (the program sets it from the same identifier).
grep -qx "StartupWMClass=${entry_id%.desktop}" "${entries[0]}" ||
  fail "the entry's StartupWMClass is not ${entry_id%.desktop}"

# The theme's folders are described by hicolor's index.theme, which the hicolor package owns.
cp /usr/share/icons/hicolor/index.theme "$share/icons/hicolor/"
gtk-update-icon-cache --quiet "$share/icons/hicolor"
icons="$(cd "$(dirname "$0")/../../desktop/icons" && pwd)"
for request in "32 1 32x32 32x32.png" "128 1 128x128 128x128.png" "128 2 128x128@2 128x128@2x.png"; do
  read -r size scale folder source <<<"$request"
  found=$("$icon_lookup" brightdock-desktop "$size" "$scale" "$share/icons") ||
    fail "the theme does not resolve brightdock-desktop at $size@$scale"
  [[ "$found" == "$share/icons/hicolor/$folder/apps/brightdock-desktop.png" ]] ||
    fail "brightdock-desktop at $size@$scale resolves to $found"
  cmp -s "$found" "$icons/$source" || fail "$found is not the program's $source"
done
echo "staged installation: desktop entry, metainfo and icons are in order"
