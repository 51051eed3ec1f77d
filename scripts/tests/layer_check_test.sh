#!/usr/bin/env bash
# The layer check on a small tree: it passes while every include points down the list, and fails
# on an include planted up it, naming the file, the line and both folders, and on a folder the list
# leaves out. The tests and main.cpp may include anything.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/app/low" "$tree/app/high/pages" "$tree/app/tests"
cat >"$tree/docs/developing.md" <<'DOC'
## Layout

- `high/`: not this list
### The application's layers

- `low/`: the bottom; nothing
- `high/`: the top; low

## Notes
DOC
printf '#pragma once\n' >"$tree/app/low/Low.h"
printf '#include "app/high/pages/Page.h"\n#include "app/low/Low.h"\n' >"$tree/app/high/High.cpp"
printf '#include "app/low/Low.h"\n' >"$tree/app/high/pages/Page.h"
printf '#include "app/high/High.h"\n' >"$tree/app/tests/low_test.cc"
printf '#include "app/high/High.h"\n' >"$tree/app/main.cpp"
fail=0
out=$(python3 "$here/layer-check" "$tree") || { echo "FAILED: a tree in order failed: $out"; fail=1; }

printf '#include <string>\n\n#include "app/high/pages/Page.h"\n' >"$tree/app/low/Low.cpp"
out=$(python3 "$here/layer-check" "$tree") && { echo "FAILED: an upward include passed"; fail=1; }
grep -qx "app/low/Low.cpp:3: low/ includes high/, which stands above it" <<<"$out" ||
  { echo "FAILED: the upward include is not named: $out"; fail=1; }
rm "$tree/app/low/Low.cpp"

mkdir "$tree/app/middle"
out=$(python3 "$here/layer-check" "$tree") && { echo "FAILED: a folder out of the list passed"; fail=1; }
grep -q "app/middle/ is not in the list" <<<"$out" || { echo "FAILED: the unlisted folder is not named: $out"; fail=1; }

((fail)) || echo "ok: the layer check passes the order and names what breaks it"
exit $fail
