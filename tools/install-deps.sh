#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and fuzzing need, and only
# those that are missing. A no-op, with no network, when everything is there.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build pkg-config g++ clang
  libclang-rt-14-dev  # clang's libFuzzer and sanitizer runtimes (libclang_rt.fuzzer-x86_64.a)
  # libraries
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  libicu-dev libbrotli-dev nlohmann-json3-dev
  libenchant-2-dev  # which spelling dictionaries the engine's checker (Enchant) finds
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # end-to-end tests: a display server and a session bus
  xvfb xauth dbus x11-utils xdotool
  x11-xkb-utils libxtst-dev  # a second layout group (setxkbmap), keys typed by place (XTEST)
  weston  # the end-to-end core set on Wayland (its headless backend)
  openssl  # the self-signed certificate of the https tests
  hunspell-en-us hunspell-es  # the dictionaries of the spelling tests
  # the web process sandbox
  bubblewrap xdg-dbus-proxy
  # installation and the Debian package: validators, the icon cache, CPack's dependency
  # finder, lintian, and gtk-launch to start the installed program from its desktop entry
  desktop-file-utils appstream gtk-update-icon-cache dpkg-dev file lintian libgtk-3-bin
)

# One dpkg-query for all; it names only the packages it knows, and fails for the others.
declare -A installed=()
while read -r name status; do
  if [[ "$status" == "install ok installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for package in "${packages[@]}"; do
  if [[ -z "${installed[$package]:-}" ]]; then missing+=("$package"); fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: missing packages and neither root nor sudo: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a provisioning script) may hold the lock for a while.
apt_options=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
