#!/usr/bin/env bash
# A page of each script as a user prints it: printdemo's text page of Latin, Arabic, Thai and
# CJK in CFF faces (four lines in Noto Sans CJK JP, SC, KR and Noto Serif CJK JP, and a
# column down the page), each printed ROUNDS times in turn in one machine root, after one
# round that fills the caches a user's machine has filled. For each script: the median time
# from the printing program's start to the whole PDF, the job file's size, and vt2pdf's CPU
# for the kept job file (median of the rounds); with SCRIPT_PAGES_INSTRUCTIONS=1 also the
# instructions vt2pdf runs for it under callgrind, which the machine's load does not move.
# The CJK page is held to twice the Latin page's time and to a job file of 1 MB. With
# SCRIPT_PAGES_KEEP=DIR the last round's job files are kept there (latin.vane, ...), for a
# profile of vt2pdf on them.
#
#   bench/script-pages.sh [BUILD] [ROUNDS]     # build/release and 5 by default; needs bc
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
scripts=(latin arabic thai cjk)

. bench/print-session.sh
build_session "$build" vt2pdf
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'end_session; rm -rf "$work"' EXIT
print_session "$bin" "$work/root"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                                               else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# cpu_of FILE COMMAND...: the command's user and system CPU seconds, summed, into FILE.
cpu_of() {
  local out=$1
  shift
  "$@"
  times >"$out.times"
  awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' \
    "$out.times" >"$out"
}

# print_page SCRIPT ROUND: one page printed; its time to the PDF and its job file's size.
print_page() {
  local script=$1 round=$2 before start job keeper spool
  before=$(pdf_count)
  rm -rf "$work/spool" && mkdir -p "$work/spool"
  start=$(now)
  "$bin/printdemo" --printer "$PRINTER" --pages 1 --script "$script" >"$work/printdemo.log" 2>&1 &
  job=$!
  keep_job_files $job "$work/spool" &
  keeper=$!
  wait $job || { echo "printing the $script page failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
  wait_pdfs $((before + 1))
  echo "$(now) - $start" | bc -l >>"$work/$script.pdf-time"
  wait $keeper
  spool=$(job_file "$work/spool")
  [ -n "$spool" ] || { echo "the $script page's job file was not caught" >&2; return 0; }
  stat -c %s "$spool" >>"$work/$script.size"
  [ -z "${SCRIPT_PAGES_KEEP:-}" ] || cp "$spool" "$SCRIPT_PAGES_KEEP/$script.vane"
  ( cpu_of "$work/cpu" "$bin/vt2pdf" -o "$work/alone.pdf" "$spool" >/dev/null )
  cat "$work/cpu" >>"$work/$script.vt2pdf"
  if [ "${SCRIPT_PAGES_INSTRUCTIONS:-0}" = 1 ] && [ "$round" = 1 ]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/vt2pdf" -o "$work/alone.pdf" "$spool" 2>&1 |
      awk '/Collected :/ { print $NF }' >"$work/$script.instructions"
  fi
}

for script in "${scripts[@]}"; do print_page "$script" 0; done
rm -f "$work"/*.pdf-time "$work"/*.size "$work"/*.vt2pdf
for ((round = 1; round <= rounds; round++)); do
  for script in "${scripts[@]}"; do print_page "$script" "$round"; done
done

latin=$(median <"$work/latin.pdf-time")
printf '%-7s %14s %14s %12s %16s\n' script "print->PDF s" "to Latin's" "job file" "vt2pdf CPU s"
for script in "${scripts[@]}"; do
  t=$(median <"$work/$script.pdf-time")
  printf '%-7s %14.3f %14.2f %12s %16.3f' "$script" "$t" "$(echo "$t / $latin" | bc -l)" \
    "$(median <"$work/$script.size" 2>/dev/null || echo -)" "$(median <"$work/$script.vt2pdf")"
  [ -s "$work/$script.instructions" ] && printf '   %s instructions' "$(cat "$work/$script.instructions")"
  echo
done
cjk=$(median <"$work/cjk.pdf-time")
size=$(median <"$work/cjk.size")
printf 'CJK page: %.2f x the Latin page'"'"'s time to its PDF (held to 2), job file %d bytes (held to 1,048,576)\n' \
  "$(echo "$cjk / $latin" | bc -l)" "$size"
echo "(medians of $rounds rounds, the scripts in turn; vt2pdf converts the kept job file alone)"
