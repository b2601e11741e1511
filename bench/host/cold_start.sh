#!/usr/bin/env bash
# Cold start of the host: from starting `tillora --workdir W --page test` on a
# fresh Xvfb (and a fresh work directory) until its window is viewable, which
# the host allows only once the page has finished loading. Reports the
# minimum and the median over RUNS starts (10 by default).
#
#   cold_start.sh BUILD_DIR [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
runs="${2:-10}"
title="Marrowick 2.0"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/tillora-coldstart-XXXXXX")"
xvfb_pid=""
host_pid=""
demo_pid=""

# Ends only what this script started, by its process id.
stop_pid() {
  local pid=$1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

clean_up() {
  stop_pid "$host_pid"
  stop_pid "$xvfb_pid"
  stop_pid "$demo_pid"
  rm -rf "$tmp"
}
trap clean_up EXIT

wait_for_line() {  # FILE PATTERN: the first matching line, within 30 s
  for _ in $(seq 600); do
    if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "cold_start: nothing matching '$2' in $1" >&2
  return 1
}

# Sets demo_pid and port (not in a subshell, so the pid stays ours to end).
start_demo_server() {
  PYTHONDONTWRITEBYTECODE=1 "$root/tools/tillora-demo-server/tillora-demo-server" --port 0 \
    >"$tmp/demo.out" 2>"$tmp/demo.err" </dev/null &
  demo_pid=$!
  port=$(wait_for_line "$tmp/demo.out" '^listening on ' | sed 's/.*://')
}

# Sets xvfb_pid and display: a new X server on a display it picked itself.
# -noreset: the window probe connects and leaves before the host connects,
# and a server resetting after its last client refuses the host's connection.
start_xvfb() {
  : >"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.err" &
  xvfb_pid=$!
  display=$(wait_for_line "$tmp/display" '^[0-9]+$')
}

fresh_workdir() {  # DIR DEMO_PORT
  rm -rf "$1"
  "$root/scripts/make-workdir.sh" "$build" "$1"
  sed -i "s/127\.0\.0\.1:18080/127.0.0.1:$2/g" "$1/ClientConfig.xml"
}

now_ns() { date +%s%N; }

# Sets host_pid and elapsed (microseconds until the window is viewable).
one_start() {  # DISPLAY_NUMBER WORKDIR
  local display=$1 work=$2 started
  started=$(now_ns)
  DISPLAY=":$display" CUPS_SERVER="$tmp/no-cupsd.sock" \
    "$build/bin/tillora" --workdir "$work" --page test >"$tmp/host.out" 2>"$tmp/host.err" </dev/null &
  host_pid=$!
  for _ in $(seq 6000); do
    if DISPLAY=":$display" xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      elapsed=$((($(now_ns) - started) / 1000))
      return 0
    fi
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.005
  done
  echo "cold_start: no viewable window \"$title\" on :$display (X server $(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo gone), xdpyinfo $(DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && echo ok || echo fails), run $run); host said:" >&2
  cat "$tmp/host.err" >&2
  return 1
}

port=""
display=""
elapsed=0
start_demo_server
samples=()
for ((run = 1; run <= runs; run++)); do
  start_xvfb
  fresh_workdir "$tmp/work" "$port"
  one_start "$display" "$tmp/work"
  samples+=("$elapsed")
  stop_pid "$host_pid"; host_pid=""
  stop_pid "$xvfb_pid"; xvfb_pid=""
done

printf '%s\n' "${samples[@]}" | sort -n | awk -v runs="$runs" '
  { v[NR] = $1 }
  END {
    median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "cold start to a viewable window (%d runs): min %.1f ms, median %.1f ms\n", runs, v[1] / 1000, median / 1000
  }'
