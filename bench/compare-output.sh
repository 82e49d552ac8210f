#!/usr/bin/env bash
# Converts the sample jobs of bench_outputs with two builds on the fake clock and compares
# the PDFs byte for byte.
#
#   bench/compare-output.sh [REF]            builds REF (default: main) and this tree, compares
#   bench/compare-output.sh OLD_BIN NEW_BIN  compares the outputs of two bench_outputs programs
#   bench/compare-output.sh --print [REF] [PAGES]
#   bench/compare-output.sh --print OLD_BIN NEW_BIN [PAGES]
#       prints printdemo (PAGES pages, default 12) with REF's build and with this tree's
#       (or with the programs of two bin folders), each in a machine root of its own
#       (bench/print-session.sh), and compares the job files byte for byte and the PDFs
#       apart from their dates and document IDs (else by their text and pages drawn)
#
# REF is built from `git archive` in build-compare/ with this tree's bench/ folder (the
# program uses the converter's public interface only), in release form like this tree's
# build/release. Exit status 0 when every PDF is identical.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/print-session.sh

targets=(bench_outputs)
print_pages=
if [ "${1:-}" = --print ]; then
  shift
  if [ $# -ge 2 ] && [ -d "$1" ] && [ -d "$2" ]; then
    print_bins=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
    shift 2
    set -- "" "$@"
  fi
  print_pages=${2:-12}
  targets=("${SESSION_PROGRAMS[@]}")
fi

build_outputs() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON >/dev/null
  cmake --build "$2" -j3 --target "${targets[@]}" >/dev/null
}

# The dates and document IDs of a PDF, which differ from run to run, made alike.
mask_pdf() {
  LC_ALL=C sed -E -e 's/D:[0-9]{14}[^)]*/D:date/g' -e 's/<[0-9A-Fa-f]{32}>/<id>/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[^<"]*/date/g' \
    -e 's/uuid:[0-9a-fA-F-]{36}/uuid:id/g' "$1"
}

# Bytes apart, two PDFs may still be one document: the subset tags of embedded fonts follow
# from the document ID. Then their text and their pages drawn at 40 dpi are compared.
same_pages() {  # OLD NEW
  local dir
  dir=$(mktemp -d)
  pdftoppm -r 40 "$1" "$dir/old" && pdftoppm -r 40 "$2" "$dir/new"
  local verdict="same text and pages (subset tags differ)"
  cmp -s <(pdftotext "$1" -) <(pdftotext "$2" -) || verdict=DIFFERENT
  [ "$(ls "$dir" | grep -c '^old')" = "$(ls "$dir" | grep -c '^new')" ] || verdict=DIFFERENT
  for page in "$dir"/old*.ppm; do
    cmp -s "$page" "$dir/new${page#"$dir"/old}" || verdict=DIFFERENT
  done
  rm -rf "$dir"
  echo "$verdict"
}

# The job file and PDF of printdemo printed with the programs of BIN, into DIR.
print_demo() {  # BIN DIR
  mkdir -p "$2/kept"
  print_session "$1" "$2/root"
  "$1/printdemo" --printer "$PRINTER" --pages "$print_pages" >/dev/null &
  local job=$!
  keep_job_files $job "$2/kept" &
  local keeper=$!
  wait $job
  wait $keeper
  wait_pdfs 1
  sleep 0.5  # the PDF's name appears before its last bytes
  end_session
  cp "$(job_file "$2/kept")" "$2/job.vane"
  cp "$(find "$PDF_FOLDER" -name '*.pdf' | head -1)" "$2/job.pdf"
}

# Builds REF from `git archive` in build-compare/ (sets base) unless PROGRAM is there;
# with a third argument, with this tree's bench/ folder.
build_ref() {  # REF PROGRAM [OWN_BENCH]
  base=build-compare/$(git rev-parse --short "$1")
  [ -x "$base/build/bin/$2" ] && return
  rm -rf "$base/src"
  mkdir -p "$base/src"
  git archive "$1" | tar -x -C "$base/src"
  if [ -n "${3:-}" ]; then
    rm -rf "$base/src/bench"
    cp -r bench "$base/src/bench"
  fi
  echo "building $1 in $base"
  build_outputs "$base/src" "$base/build"
}

if [ -n "$print_pages" ]; then
  if [ -z "${print_bins:-}" ]; then
    build_ref "${1:-main}" printdemo
    echo "building this tree in build/release"
    build_outputs . build/release
    print_bins=("$(cd "$base/build/bin" && pwd)" "$(cd build/release/bin && pwd)")
  fi
  work=$(mktemp -d)
  # COMPARE_KEEP=DIR keeps both job files and PDFs there.
  trap 'end_session; [ -z "${COMPARE_KEEP:-}" ] || cp -r "$work/old" "$work/new" "$COMPARE_KEEP/"; rm -rf "$work"' EXIT
  print_demo "${print_bins[0]}" "$work/old"
  print_demo "${print_bins[1]}" "$work/new"
  status=0
  printf '%-10s %10s %10s  %s\n' "file" "old bytes" "new bytes" "result"
  for f in job.vane job.pdf; do
    result=identical
    if [ "$f" = job.pdf ]; then
      cmp -s <(mask_pdf "$work/old/$f") <(mask_pdf "$work/new/$f") || result=$(same_pages "$work/old/$f" "$work/new/$f")
      [ "$result" = DIFFERENT ] && status=1
    else
      cmp -s "$work/old/$f" "$work/new/$f" || { result="DIFFERENT ($(cmp "$work/old/$f" "$work/new/$f" | head -1 || true))"; status=1; }
    fi
    printf '%-10s %10s %10s  %s\n' "$f" "$(stat -c %s "$work/old/$f")" "$(stat -c %s "$work/new/$f")" "$result"
  done
  exit $status
fi

if [ $# -eq 2 ]; then
  old=$1 new=$2
else
  build_ref "${1:-main}" bench_outputs own-bench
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
    result="DIFFERENT ($(cmp "$pdf" "$other" | head -1 || true))"; status=1
  fi
  printf '%-28s %10s %10s  %s\n' "${name%.pdf}" "$(stat -c %s "$pdf")" \
    "$( [ -f "$other" ] && stat -c %s "$other" || echo -)" "$result"
done
exit $status
