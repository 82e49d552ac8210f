#!/usr/bin/env bash
# Small prints right behind a large one, as a user meets them: in a machine root of its own
# the PDF printer is installed with the setup and set to save without a window; printdemo
# prints a job of PAGES pages, and as soon as that program has handed its job over, SMALL
# two-page prints follow one after the other while the dispatcher takes and converts the
# large job.
#
#   bench/busy-dispatcher.sh [BUILD] [PAGES] [SMALL]   build/release, 10000 pages and 20 prints by default
#
# For each small print: how long its program waited, and whether the print was refused
# (the program ends saying that the dispatcher does not answer). Then the time from the
# large print's hand-over to its PDF and to the last small print's PDF, and the
# dispatcher's CPU meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
pages=${2:-10000}
small=${3:-20}

. bench/print-session.sh
open_session "$build"
now() { date +%s.%N; }

# One job first, so that the measured prints meet the dispatcher running, as a user's do.
"$bin/printdemo" --printer "$PRINTER" --pages 1 >/dev/null
wait_pdfs 1
dispatcher=$(session_dispatcher)
[ -n "$dispatcher" ] || { echo "busy-dispatcher.sh: no dispatcher runs after the first print" >&2; exit 1; }

start=$(now)
"$bin/printdemo" --printer "$PRINTER" --pages "$pages" >"$work/large.log" 2>&1 ||
  { echo "busy-dispatcher.sh: the large print failed: $(cat "$work/large.log")" >&2; exit 1; }
handed=$(now)
cpu=$(dispatcher_cpu "$dispatcher")
printf 'the %d-page print: its program ended after %.2f s\n' "$pages" "$(echo "$handed - $start" | bc -l)"

printf '%6s %10s %10s  %s\n' print "after s" "waited s" outcome
refused=0
for i in $(seq "$small"); do
  s=$(now)
  status=0
  "$bin/printdemo" --printer "$PRINTER" --pages 2 >"$work/small$i.log" 2>&1 || status=$?
  e=$(now)
  outcome=printed
  if [ $status -ne 0 ]; then
    refused=$((refused + 1))
    outcome="refused: $(grep -o 'does not answer[^.]*' "$work/small$i.log" | head -1 || true)"
    [ "$outcome" != "refused: " ] || outcome="failed (status $status)"
  fi
  printf '%6d %10.2f %10.2f  %s\n' "$i" "$(echo "$s - $handed" | bc -l)" "$(echo "$e - $s" | bc -l)" "$outcome"
done
wait_pdfs $((1 + 1 + small - refused))
printf '%d of %d small prints refused; every PDF %.2f s after the hand-over; the dispatcher used %.2f CPU s\n' \
  "$refused" "$small" "$(echo "$(now) - $handed" | bc -l)" "$(echo "$(dispatcher_cpu "$dispatcher") - $cpu" | bc -l)"
