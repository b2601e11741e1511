#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo inventory server and opens
# the counter on it: in its window when a display is reachable, otherwise
# headless, serving the page to a browser on this machine. Closing the counter
# (the window, or Ctrl+C) stops the demo server again.
#
#   scripts/run.sh              window if there is a display, else headless
#   scripts/run.sh --headless   headless in any case
#
# scripts/counter-session.sh runs a scripted session through pexlunectl instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

headless=0
case "${1:-}" in
  "") ;;
  --headless) headless=1 ;;
  *) echo "usage: $0 [--headless]" >&2; exit 2 ;;
esac

# True when a window can be shown: a Wayland socket that exists, or an X
# display that answers.
display_reachable() {
  if [[ -n "${WAYLAND_DISPLAY:-}" ]]; then
    local socket="$WAYLAND_DISPLAY"
    [[ "$socket" == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [[ -S "$socket" ]] && return 0
  fi
  [[ -n "${DISPLAY:-}" ]] && command -v xdpyinfo >/dev/null &&
    timeout 10 xdpyinfo >/dev/null 2>&1
}

print_accounts() {
  cat <<'TEXT'
Demo accounts (demo inventory server, 127.0.0.1:18080):
  cashier   account cashier01   password 123456
  manager   account manager01   password 888888
  café      number  10001       password 666666
TEXT
}

# Headless: the first line the counter prints is the page's address.
announce_address() {
  local address
  IFS= read -r address || return 0
  echo "The counter runs without a window. Open this address in a browser on this machine:"
  echo "  $address"
  echo "Ctrl+C stops the counter and the demo server."
  cat
}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DTILLORA_WERROR=ON
workdir="$root/build/demo"
rm -rf "$workdir"
"$root/scripts/make-workdir.sh" "$root/build" "$workdir"

# A demo server that was already running belongs to someone else: leave it.
if ! "$root/scripts/demo-server.sh" status >/dev/null; then
  "$root/scripts/demo-server.sh" start
  trap '"$root/scripts/demo-server.sh" stop' EXIT
fi

print_accounts
if ((headless == 0)) && display_reachable; then
  "$root/build/bin/tillora" --workdir "$workdir"
else
  "$root/build/bin/tillora" --headless --workdir "$workdir" | announce_address
fi
