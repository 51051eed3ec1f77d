#!/usr/bin/env bash
# The layer check on a small tree: it passes while every include points down the list, and fails
# on an include planted up it, naming the file, the line and both folders, on a line whose uses
# differ from the code, and on a folder the list leaves out. The tests and main.cpp may include
# anything. Then on a copy of the real tree, each spelling of an include the compiler accepts,
# planted in canvas/ and reaching shell/, fails it.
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

# The uses a line names are what the folder includes: neither more nor fewer.
sed -i 's/the top; low/the top; nothing/' "$tree/docs/developing.md"
out=$(python3 "$here/layer-check" "$tree") && { echo "FAILED: a line naming too few uses passed"; fail=1; }
grep -q "developing.md:7: high/ is said to use nothing, but uses low" <<<"$out" ||
  { echo "FAILED: the stale uses are not named: $out"; fail=1; }
python3 "$here/layer-check" --fix "$tree" >/dev/null && grep -qx -- '- `high/`: the top; low' "$tree/docs/developing.md" ||
  { echo "FAILED: --fix did not write the uses: $(cat "$tree/docs/developing.md")"; fail=1; }
sed -i 's/the bottom; nothing/the bottom; high/' "$tree/docs/developing.md"
out=$(python3 "$here/layer-check" "$tree") && { echo "FAILED: a line naming too many uses passed"; fail=1; }
sed -i 's/the bottom; high/the bottom; nothing/' "$tree/docs/developing.md"

mkdir "$tree/app/middle"
out=$(python3 "$here/layer-check" "$tree") && { echo "FAILED: a folder out of the list passed"; fail=1; }
grep -q "app/middle/ is not in the list" <<<"$out" || { echo "FAILED: the unlisted folder is not named: $out"; fail=1; }

# Every spelling the compiler takes, in a copy of the real tree: canvas/ stands below shell/.
real=$(mktemp -d)
trap 'rm -rf "$tree" "$real"' EXIT
mkdir -p "$real/docs"
cp -r "$here/../app" "$real/app"
cp "$here/../docs/developing.md" "$real/docs/"
out=$(python3 "$here/layer-check" "$real") || { echo "FAILED: the real tree's copy failed: $out"; fail=1; }
header=$(cd "$real/app/shell" && ls -- *.h | head -1)
planted="$real/app/canvas/Planted.cpp"
forms=(
  "#include \"app/shell/$header\""
  "#include <app/shell/$header>"
  "#include \"../shell/$header\""
  "#include<app/shell/$header>"
  "  #  include \"app/shell/$header\""
  "#include \"app/canvas/../shell/$header\""
  "#include \"./../shell/$header\""
  "#/* a comment */include \"app/shell/$header\""
  "#include /* a comment */ <app/shell/$header>"
  "#inc\\
lude \"app/shell/$header\""
  "%:include \"app/shell/$header\""
  "#import \"app/shell/$header\""
  "#include_next <app/shell/$header>"
  "#include \"app//shell/$header\""
)
for form in "${forms[@]}"; do
  printf '// planted\n%s\n' "$form" >"$planted"
  out=$(python3 "$here/layer-check" "$real") && { echo "FAILED: passed with: $form"; fail=1; continue; }
  grep -q "^app/canvas/Planted.cpp:2: canvas/ includes shell/, which stands above it" <<<"$out" ||
    { echo "FAILED: not named for: $form: $out"; fail=1; }
done
# A header of canvas/ that lies in a folder of its own, reaching up by a relative path.
mkdir -p "$real/app/canvas/deep"
rm "$planted"
printf '#include "../../shell/%s"\n' "$header" >"$real/app/canvas/deep/Deep.h"
out=$(python3 "$here/layer-check" "$real") && { echo "FAILED: passed with a relative path from a subfolder"; fail=1; }
rm -r "$real/app/canvas/deep"
# Through a macro the check cannot follow the name, so it fails rather than pass it unread.
printf '#define WHERE "app/shell/%s"\n#include WHERE\n' "$header" >"$planted"
out=$(python3 "$here/layer-check" "$real") && { echo "FAILED: an include through a macro passed"; fail=1; }
grep -q "^app/canvas/Planted.cpp:2: an include the check cannot read: WHERE" <<<"$out" ||
  { echo "FAILED: the macro include is not named: $out"; fail=1; }
# Not includes: the words in a comment, a string or a raw string.
printf '// #include "app/shell/%s"\n/*\n#include "app/shell/%s"\n*/\nconst char* a = "#include <app/shell/x.h>";\nconst char* b = R"(\n#include "app/shell/%s"\n)";\n' \
  "$header" "$header" "$header" >"$planted"
out=$(python3 "$here/layer-check" "$real") || { echo "FAILED: words that are no include failed: $out"; fail=1; }

((fail)) || echo "ok: the layer check passes the order and names what breaks it, in every spelling"
exit $fail
