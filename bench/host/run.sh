#!/usr/bin/env bash
# The host's benchmarks: cold start to a viewable window under Xvfb,
# CallFunction round trips from the page in chromium and in WebKitGTK, and
# connection churn against the gateway. Needs a build with the
# host program (BUILD_DIR/bin/tillora) and the browser test's playwright-core
# (installed into tests/host/browser on first use).
#
#   bench/host/run.sh [BUILD_DIR]      (default: build)
# Further arguments (such as Google Benchmark options from scripts/bench.sh)
# are ignored.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
[[ -x "$build/bin/tillora" ]] || { echo "bench/host: no $build/bin/tillora; build the target tillora first" >&2; exit 1; }
build="$(cd "$build" && pwd)"
"$root/tests/host/browser/install-playwright.sh"
echo "== host cold start"
"$root/bench/host/cold_start.sh" "$build" 10
echo "== CallFunction round trips"
node "$root/bench/host/roundtrip.mjs" "$root" "$build" 2000
echo "== connection churn: descriptors, threads and memory of the host"
/usr/bin/python3 "$root/bench/host/churn.py" "$build" 3000
echo "== CallFunction round trips in WebKitGTK (the window's engine), through the window's web extension and without it"
/usr/bin/python3 "$root/bench/host/webkit_roundtrip.py" "$build" 2000
