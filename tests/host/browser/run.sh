#!/usr/bin/env bash
# Runs the browser test of the host's page. playwright-core comes from npm
# into this folder on first use (the version is pinned in package.json, and
# .npmrc keeps npm from writing a lock file); the browser is Debian's chromium.
#
#   run.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./install-playwright.sh
exec node test.mjs "$@"
