#!/usr/bin/env bash
# CallFunction round trips from the page in WebKitGTK, the engine of the
# counter's window: a headless tillora serves the test page, WebKitGTK's
# MiniBrowser opens it with "#bench=N" on a private Xvfb, and the page logs
# p50 and p99 of 0/0 and a 1/5 search (on the store as it is: empty unless
# WORK_DIR holds one).
#
#   bench/host/webkit_roundtrip.sh BUILD_DIR [CALLS] [WORK_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: webkit_roundtrip.sh BUILD_DIR [CALLS] [WORK_DIR]}" && pwd)"
calls="${2:-2000}"
browser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[[ -x "$browser" ]] || { echo "bench/host: no MiniBrowser (package libwebkit2gtk-4.1-0)" >&2; exit 1; }
scratch="$(mktemp -d)"
work="${3:-$scratch/work}"
[[ -d "$work" ]] || "$root/scripts/make-workdir.sh" "$build" "$work"
host_pid=""; browser_pid=""; xvfb_pid=""
finish() {
  for pid in $browser_pid $host_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$scratch/display")"
"$build/bin/tillora" --headless --workdir "$work" --page test >"$scratch/address" 2>/dev/null &
host_pid=$!
for _ in $(seq 100); do [[ -s "$scratch/address" ]] && break; sleep 0.1; done
address="$(head -1 "$scratch/address")"
"$browser" --enable-write-console-messages-to-stdout=true "$address#bench=$calls" >"$scratch/console" 2>&1 &
browser_pid=$!
for _ in $(seq 1200); do
  [[ "$(grep -c 'TEST-BENCH' "$scratch/console" || true)" -ge 2 ]] && break
  sleep 0.1
done
grep -o 'TEST-BENCH.*' "$scratch/console" | sed 's/^TEST-BENCH /WebKitGTK /'
