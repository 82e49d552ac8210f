#!/usr/bin/env bash
# What a dispatcher that has run for a while keeps of each job it made: in a machine root of
# its own the PDF printer is installed with the setup and set to save without a window;
# printdemo prints JOBS one-page jobs one after the other, then JOBS more, and after each
# batch, once the dispatcher is at rest, its resident size (VmRSS) and the bytes its heap has
# in use (glibc's malloc_stats, read through gdb when gdb is there) are told. What the second
# batch adds over the first, divided by JOBS, is what each job leaves behind.
#
#   bench/resident-per-job.sh [BUILD] [JOBS]     build/release and 200 by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${2:-200}

. bench/print-session.sh
build_session "$build"
bin=$(cd "$build/bin" && pwd)

work=$(mktemp -d)
trap 'end_session; rm -rf "$work"' EXIT
print_session "$bin" "$work/root"

resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# The heap's bytes in use, summed over its arenas; empty without gdb or where it may not attach.
heap_in_use() {
  command -v gdb >/dev/null || return 0
  gdb -p "$1" -batch -ex 'call (void) malloc_stats()' >/dev/null 2>&1 || return 0
  awk '/^in use bytes/ { n = $NF } END { if (n != "") print n }' "$work/dispatcher.log"
}
# At rest: the dispatcher lets go of memory 2 s after its last handler went.
at_rest() {
  local pid=$1 last now i
  sleep 3
  last=$(resident_kb "$pid")
  for ((i = 0; i < 30; i++)); do
    sleep 1
    now=$(resident_kb "$pid")
    [ "$now" != "$last" ] || break
    last=$now
  done
  : >"$work/dispatcher.log"
  echo "$now $(heap_in_use "$pid")"
}

# The dispatcher of the measure is started as the logon start starts it, its error output
# kept, where malloc_stats writes.
"$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
deadline=$(($(date +%s) + 60))
while [ -n "$(session_dispatcher)" ]; do
  [ "$(date +%s)" -lt $deadline ] || { echo "resident-per-job.sh: the setup's dispatcher did not end" >&2; exit 1; }
  sleep 0.1
done
"$bin/orvdis2a" >>"$work/dispatcher.log" 2>&1 &
deadline=$(($(date +%s) + 60))
until pid=$(session_dispatcher) && [ -n "$pid" ]; do
  [ "$(date +%s)" -lt $deadline ] || { echo "resident-per-job.sh: the dispatcher did not start" >&2; exit 1; }
  sleep 0.1
done

report() {
  local rss heap
  read -r rss heap <<<"$2"
  printf '%-22s resident %6.1f MB' "$1" "$(echo "$rss / 1024" | bc -l)"
  [ -z "$heap" ] || printf ', heap in use %6.1f MB' "$(echo "$heap / 1048576" | bc -l)"
  echo
}
report "at its start:" "$(at_rest "$pid")"
printed=0
for batch in 1 2; do
  for ((n = 1; n <= jobs; n++)); do
    "$bin/printdemo" --printer "$PRINTER" --pages 1 >"$work/printdemo.log" 2>&1 ||
      { echo "resident-per-job.sh: print $((printed + 1)) failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
    printed=$((printed + 1))
    wait_pdfs "$printed"
  done
  [ "$(session_dispatcher)" = "$pid" ] || { echo "resident-per-job.sh: the dispatcher changed" >&2; exit 1; }
  figures[batch]=$(at_rest "$pid")
  report "after $printed jobs:" "${figures[batch]}"
done
read -r rss1 heap1 <<<"${figures[1]}"
read -r rss2 heap2 <<<"${figures[2]}"
printf 'each of the last %d jobs: resident %+d bytes' "$jobs" $(((rss2 - rss1) * 1024 / jobs))
[ -z "$heap1" ] || [ -z "$heap2" ] || printf ', heap in use %+d bytes' $(((heap2 - heap1) / jobs))
echo
