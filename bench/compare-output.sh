#!/usr/bin/env bash
# Converts the sample jobs of bench_outputs with two builds on the fake clock and compares
# the PDFs byte for byte.
#
#   bench/compare-output.sh [REF]            builds REF (default: main) and this tree, compares
#   bench/compare-output.sh OLD_BIN NEW_BIN  compares the outputs of two bench_outputs programs
#
# REF is built from `git archive` in build-compare/ with this tree's bench/ folder (the
# program uses the converter's public interface only), in release form like this tree's
# build/release. Exit status 0 when every PDF is identical.
set -euo pipefail
cd "$(dirname "$0")/.."

build_outputs() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON >/dev/null
  cmake --build "$2" -j3 --target bench_outputs >/dev/null
}

if [ $# -eq 2 ]; then
  old=$1 new=$2
else
  ref=${1:-main}
  base=build-compare/$(git rev-parse --short "$ref")
  if [ ! -x "$base/build/bin/bench_outputs" ]; then
    rm -rf "$base/src"
    mkdir -p "$base/src"
    git archive "$ref" | tar -x -C "$base/src"
    rm -rf "$base/src/bench"
    cp -r bench "$base/src/bench"
    echo "building $ref in $base"
    build_outputs "$base/src" "$base/build"
  fi
  echo "building this tree in build/release"
  build_outputs . build/release
  old=$base/build/bin/bench_outputs new=build/release/bin/bench_outputs
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$old" "$work/old"
"$new" "$work/new"
status=0
printf '%-28s %10s %10s  %s\n' "case" "old bytes" "new bytes" "result"
for pdf in "$work"/old/*.pdf; do
  name=$(basename "$pdf")
  other="$work/new/$name"
  result=identical
  if [ ! -f "$other" ]; then
    result=missing; status=1
  elif ! cmp -s "$pdf" "$other"; then
    result="DIFFERENT ($(cmp "$pdf" "$other" | head -1))"; status=1
  fi
  printf '%-28s %10s %10s  %s\n' "${name%.pdf}" "$(stat -c %s "$pdf")" \
    "$( [ -f "$other" ] && stat -c %s "$other" || echo -)" "$result"
done
exit $status
