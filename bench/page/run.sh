#!/usr/bin/env bash
# The sales screen's benchmark: in Debian's chromium against a headless
# tillora, with the demo server's generated catalogue (20,000 wares by
# default) in the store: "cb-7-3" to the sales screen, a key release in the
# search box to the result list drawn, a ware button click to the basket
# drawn (p50 and p99), once with frames produced as soon as the page changed
# and once on a display's 60 Hz frame clock (see page_bench.mjs); then the
# same in WebKitGTK, the window's engine, on a private Xvfb (webkit_page.py,
# Debian's python3-gi and gir1.2-webkit2-4.1). Needs a build with the host
# program and the browser test's playwright-core (installed into
# tests/host/browser on first use).
#
#   bench/page/run.sh [BUILD_DIR] [WARES] [RUNS]      (default: build 20000 500)
# Further arguments (such as Google Benchmark options from scripts/bench.sh)
# are ignored.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
wares="${2:-20000}"
runs="${3:-500}"
[[ "$wares" =~ ^[0-9]+$ ]] || wares=20000
[[ "$runs" =~ ^[0-9]+$ ]] || runs=500
[[ -x "$build/bin/tillora" ]] || { echo "bench/page: no $build/bin/tillora; build the target tillora first" >&2; exit 1; }
build="$(cd "$build" && pwd)"
"$root/tests/host/browser/install-playwright.sh"
for frames in unthrottled display; do
  echo "== sales screen with $wares wares ($runs runs each), chromium, $frames frames"
  node "$root/bench/page/page_bench.mjs" "$root" "$build" "$wares" "$runs" "$frames"
done
echo "== sales screen with $wares wares ($runs runs each), WebKitGTK (the window's engine) on Xvfb"
node "$root/bench/page/page_bench.mjs" "$root" "$build" "$wares" "$runs" webkit
