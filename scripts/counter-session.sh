#!/usr/bin/env bash
# Support work without the page: installs what is missing, builds, starts the
# demo inventory server and runs a short counter session through the core's
# command-line driver: the test reply, the cashier's and the café's logins,
# binding the bar, a catalogue synchronisation and the catalogue the counter
# shows (tools/demo/counter-session.txt). Prints the driver's JSON lines.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DTILLORA_WERROR=ON
# A folder of its own, so a counter running on build/demo keeps its files.
workdir="$root/build/session"
rm -rf "$workdir"
"$root/scripts/make-workdir.sh" "$root/build" "$workdir"
# A demo server that was already running belongs to someone else: leave it.
if ! "$root/scripts/demo-server.sh" status >/dev/null; then
  "$root/scripts/demo-server.sh" start >/dev/null
  trap '"$root/scripts/demo-server.sh" stop >/dev/null' EXIT
fi
"$root/build/bin/pexlunectl" --workdir "$workdir" <"$root/tools/demo/counter-session.txt"
