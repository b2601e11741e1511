#!/usr/bin/env bash
# Fails when a file of the core includes a layer above its own, or when the
# host or the driver reach into the core past what they are allowed.
# Usage: check-layers.sh [SOURCE_DIR]   (default: this script's repository)
#
# The core's layers, from the ground up, written once: a file may include its
# own folder and the folders of the layers below. Folders sharing a layer
# (joined by commas) are peers; a peer may include another only along an edge
# named in PEER_EDGES, which keeps them free of loops.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

LAYERS="support envelope store,config,server devices operations service functions gateway"
# The server's messages are read into the store's record shapes.
PEER_EDGES="server>store"
# The host sees the core only through the C interface (include/pexlune.h,
# included without a folder); the driver also uses these text helpers.
TOOLS_ALLOWED="support/TextCodec.h support/CXmlDoc.h"

declare -A level
declare -A layer_name
rank=0
for layer in $LAYERS; do
  for folder in ${layer//,/ }; do
    level[$folder]=$rank
    layer_name[$folder]="$layer"
  done
  rank=$((rank + 1))
done

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

# Prints "file:line:folder/rest" for every quoted include of a core folder.
core_includes() {
  grep -rnE --include='*.h' --include='*.cpp' --include='*.c' --include='*.inc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/[^"]+"' "$@" |
    sed -E 's/^([^:]+):([0-9]+):[^"]*"([^"]+)".*/\1:\2:\3/' || true
}

check_core() {
  local file line target own dest
  while IFS=: read -r file line target; do
    own="${file#"$root"/core/}"
    own="${own%%/*}"
    dest="${target%%/*}"
    [[ -n "${level[$dest]:-}" ]] || continue  # not a core folder (the grid, a system header)
    [[ "$own" == "$dest" ]] && continue
    if [[ -z "${level[$own]:-}" ]]; then
      fail "${file#"$root"/}:$line: folder core/$own is not in the layer order"
      continue
    fi
    if ((level[$dest] > level[$own])); then
      fail "${file#"$root"/}:$line: includes $target: layer $own may not include layer $dest above it"
    elif ((level[$dest] == level[$own])) && [[ " $PEER_EDGES " != *" $own>$dest "* ]]; then
      fail "${file#"$root"/}:$line: includes $target: peers $own and $dest (layer ${layer_name[$own]}) may not include each other"
    fi
  done < <(core_includes "$root/core")
}

check_outside() {
  local folder="$1" allowed="$2" file line target dest
  [[ -d "$root/$folder" ]] || return 0
  while IFS=: read -r file line target; do
    dest="${target%%/*}"
    [[ -n "${level[$dest]:-}" ]] || continue
    [[ " $allowed " == *" $target "* ]] && continue
    fail "${file#"$root"/}:$line: includes $target: $folder/ may use the core only through include/pexlune.h${allowed:+ (and $allowed)}"
  done < <(core_includes "$root/$folder")
}

if [[ ! -d "$root/core" ]]; then
  echo "check-layers: no core/ folder in $root" >&2
  exit 2
fi
check_core
check_outside host ""
check_outside tools "$TOOLS_ALLOWED"

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the layer order: $LAYERS" >&2
  exit 1
fi
echo "check-layers: every include follows the layer order: $LAYERS"
