#!/usr/bin/env bash
# The build's progress lines: a status line that arrives in two pieces, with a report between
# them, is still folded into the count and never printed as a torn line; other output comes whole.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(VOVA_PROGRESS_SECONDS=1 "$here/build-progress" bash -c '
  printf "[1/3] Building CXX object a.o\n"
  printf "[2/3] Building CX"; sleep 2.5; printf "X object b.o\n"
  printf "warning: kept whole\n[3/3] Linking x\n"' | cat)
fail=0
if grep -q "object\|Linking" <<<"$out"; then
  echo "FAILED: a status line came through: $out"
  fail=1
fi
grep -q "^warning: kept whole$" <<<"$out" || { echo "FAILED: other output lost: $out"; fail=1; }
grep -q "^Building: 3 of 3 steps" <<<"$out" || { echo "FAILED: no final count: $out"; fail=1; }
((fail)) || echo "ok: progress lines fold whole"
exit $fail
