#!/usr/bin/env bash
# Installs playwright-core (pinned in package.json) into this folder once.
# The browser tests run side by side under ctest and each needs it on a fresh
# clone: without the lock two npm installs reify the same folder together and
# one of them finds the package half moved. The marker is written only after a
# finished install, so an interrupted one is tried again, not trusted.
#
#   install-playwright.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
marker=node_modules/.tillora-installed
exec 9>node_modules.lock
flock 9
if [[ ! -f "$marker" || package.json -nt "$marker" ]]; then
  npm install --no-audit --no-fund >&2
  node -e 'import("playwright-core").then(() => {}, (e) => { console.error(e.message); process.exit(1); })'
  touch "$marker"
fi
