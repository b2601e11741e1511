#!/usr/bin/env bash
# Runs the browser tests of the counter page (counter-*.test.mjs) with node's
# test runner. playwright-core comes from npm into this folder on first use
# (pinned in package.json; .npmrc keeps npm from writing a lock file); the
# browser is Debian's chromium.
#
#   run-counter.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./install-playwright.sh
export TILLORA_SOURCE_DIR="$(cd "$1" && pwd)"
export TILLORA_BINARY_DIR="$(cd "$2" && pwd)"
shopt -s nullglob
tests=(counter-*.test.mjs)
if (( ${#tests[@]} == 0 )); then
  echo "no counter-*.test.mjs in $here" >&2
  exit 1
fi
exec node --test "${tests[@]}"
