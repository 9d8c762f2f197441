#!/usr/bin/env bash
# Runs the demo: the demo server in the background, the demo build of the program in the
# foreground, and the server stopped again when the program ends (however it ends).
#
#   demo/run.sh BUILD_DEMO_FOLDER [PORT]
#
# BUILD_DEMO_FOLDER holds brightdock-desktop (the demo build) and brightdock-demo-server.
set -euo pipefail

built=${1:?usage: demo/run.sh BUILD_DEMO_FOLDER [PORT]}
port=${2:-8467}
pages="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "make run: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are both unset)." >&2
  echo "Run it from a desktop session, or under a virtual one: xvfb-run -a make run" >&2
  exit 1
fi

"$built/brightdock-demo-server" --port "$port" "$pages" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The program must find the server listening; give it up to ten seconds to bind.
for _ in $(seq 100); do
  if ! kill -0 "$server" 2>/dev/null; then
    wait "$server" || true
    echo "make run: the demo server did not start (is port $port taken?)" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

echo "make run: starting $built/brightdock-desktop on http://localhost:$port/?bd_client=desktop"
status=0
"$built/brightdock-desktop" || status=$?
exit "$status"
