#!/usr/bin/env bash
# kill-at-start.sh BIN ROOT
# "orvdis2a /kill" sent while dispatchers start, in processes: with the printer set up by the
# setup of BIN in a fresh machine root ROOT (saving without a window), two dispatchers are
# started just before a kill: one at once, which races the kill, and one whose process waits to
# run its program until the kill has ended (as a start the machine's load held up would). Both
# end, and the kill is never lost. A dispatcher started after the kill, each time after more
# kills were sent, is not ended by them: it serves a print, and the next kill ends it. Exit code
# 0 when all of that holds; otherwise it says which step did not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_saving_root

serving() { [ -n "$(find "$root/run/pipes-$(id -u)" -type s 2>/dev/null | head -n 1)" ]; }
# Whether process $1 has ended (a process ended but not yet reaped has no environment left).
ended() { ! { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qx "ORV2_ROOT=$root"; }
made=0
mkfifo "$root/hold"
for round in 1 2 3 4; do
  "$bin/orvdis2a" >"$root/racing-$round.log" 2>&1 &
  racing=$!
  (exec "$bin/orvdis2a" >"$root/held-$round.log" 2>&1 <"$root/hold") &
  held=$!
  "$bin/orvdis2a" /kill /silent >"$root/kill-$round.log" 2>&1 || true
  : >"$root/hold"
  wait_for "the end of the dispatcher that raced the kill (round $round)" ended $racing
  wait_for "the end of the dispatcher made before the kill that ran after it (round $round)" ended $held
  wait $racing $held || true

  "$bin/orvdis2a" >"$root/after-$round.log" 2>&1 &
  after=$!
  wait_for "the pipe of the dispatcher started after the kill (round $round)" serving
  # The print goes to that dispatcher: a print that found none would start one of its own.
  "$bin/printdemo" --printer "$printer" --pages 1 --latin >"$root/printdemo-$round.log" 2>&1 ||
    fail "the print to the dispatcher started after the kill failed (round $round)"
  made=$((made + 1))
  wait_for "the PDF of the print (round $round)" pdfs_at_least $made
  [ "$(dispatchers)" = "$after" ] ||
    fail "the dispatcher started after the kill is not the one that serves (round $round): $(dispatchers)"
  "$bin/orvdis2a" /kill /silent >>"$root/kill-$round.log" 2>&1 || true
  wait_for "the end of the dispatcher started after the kill, at the next kill (round $round)" none_running
  wait $after || true
done
! grep -q 'AddressSanitizer\|runtime error\|terminate called' "$root"/*.log || fail "a process ended on an error"
[ "$(pdfs)" -eq $made ] || fail "$(pdfs) PDFs of $made prints"
all_whole "the end"
