#!/usr/bin/env bash
# Each case is a tree with one include; the check must pass the allowed ones
# and refuse the others with the given message.
# Usage: check_layers_refuses.sh CHECK_SCRIPT
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# file | include | expected: "ok" or the message the check must print
cases=(
  'core/devices/Probe.cpp|service/CServiceManager.h|core/devices/Probe.cpp:3: includes service/CServiceManager.h: layer devices may not include layer service above it'
  'core/envelope/Probe.h|operations/WorkerParts.h|core/envelope/Probe.h:3: includes operations/WorkerParts.h: layer envelope may not include layer operations above it'
  'core/config/Probe.cpp|server/Base64.h|core/config/Probe.cpp:3: includes server/Base64.h: peers config and server (layer store,config,server) may not include each other'
  'core/store/Probe.cpp|server/Base64.h|core/store/Probe.cpp:3: includes server/Base64.h: peers store and server (layer store,config,server) may not include each other'
  'core/extra/Probe.cpp|support/Trace.h|core/extra/Probe.cpp:3: folder core/extra is not in the layer order'
  'host/Probe.cpp|support/Helpers.h|host/Probe.cpp:3: includes support/Helpers.h: host/ may use the core only through include/pexlune.h'
  'tools/Probe.cpp|store/CLocalDB.h|tools/Probe.cpp:3: includes store/CLocalDB.h: tools/ may use the core only through include/pexlune.h (and support/TextCodec.h support/CXmlDoc.h)'
  'core/server/Probe.cpp|store/CLocalDB.h|ok'
  'core/gateway/Probe.cpp|support/Trace.h|ok'
  'core/operations/Probe.h|devices/CDevMgr.h|ok'
  'tools/Probe.cpp|support/TextCodec.h|ok'
  'host/Probe.cpp|pexlune.h|ok'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/core/support" "$tree/$(dirname "$file")"
  printf '// probe\n\n#include "%s"\n' "$include" >"$tree/$file"
  status=0
  output="$(bash "$check" "$tree" 2>&1)" || status=$?
  if [[ "$expected" == ok ]]; then
    if ((status != 0)); then
      echo "FAIL: $file including $include was refused: $output"
      failures=$((failures + 1))
    fi
  elif ((status == 0)) || [[ "$output" != *"check-layers: $expected"* ]]; then
    echo "FAIL: $file including $include: status $status, output: $output"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "all ${#cases[@]} cases as expected"
exit $((failures > 0))
