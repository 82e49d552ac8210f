#!/usr/bin/env bash
# What a dispatcher that has run for a while keeps of each job it made: in a machine root of
# its own the PDF printer is installed with the setup and set to save without a window;
# printdemo prints JOBS one-page jobs one after the other, then JOBS more, and after each
# batch, once the dispatcher is at rest, its resident size (VmRSS) and the bytes its heap has
# in use (glibc's malloc_stats, read through gdb when gdb is there) are told. What the second
# batch adds over the first, divided by JOBS, is what each job leaves behind.
#
# Given the sanitizer tree, the heap's figure is the sanitizer's count of live allocations,
# listed by the place each was made (bench/LiveHeapProfile.c, preloaded into the
# dispatcher), and the places whose allocations grew over the second batch are told: where
# what a job leaves behind was made. The sanitizer's own growth is not the product's: it
# keeps an exit function of its own for every one a library registers, which unloading the
# library does not remove (the C library's __new_exitfn, a kilobyte a handler loaded).
#
#   bench/resident-per-job.sh [BUILD] [JOBS]     build/release and 200 by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${2:-200}

. bench/print-session.sh
open_session "$build"

resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
sanitized=
grep -q '^ORV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1

# The heap's bytes in use, summed over its arenas; empty without gdb or where it may not
# attach. In the sanitizer tree, the bytes of live allocations, their list kept as PROFILE.
heap_in_use() {
  local pid=$1 profile=$2 deadline
  if [ -n "$sanitized" ]; then
    touch "$work/profile-now"
    deadline=$(($(date +%s) + 120))
    while [ -e "$work/profile-now" ]; do
      [ "$(date +%s)" -lt $deadline ] || { echo "resident-per-job.sh: the dispatcher listed no allocations" >&2; exit 1; }
      sleep 0.1
    done
    cp "$work/dispatcher.log" "$work/$profile"
    awk '/^Live Heap Allocations:/ { print $4; exit }' "$work/$profile"
    return 0
  fi
  command -v gdb >/dev/null || return 0
  gdb -p "$pid" -batch -ex 'call (void) malloc_stats()' >/dev/null 2>&1 || return 0
  awk '/^in use bytes/ { n = $NF } END { if (n != "") print n }' "$work/dispatcher.log"
}
# At rest: the dispatcher lets go of memory 2 s after its last handler went.
at_rest() {
  local pid=$1 profile=$2 last now i
  sleep 3
  last=$(resident_kb "$pid")
  for ((i = 0; i < 30; i++)); do
    sleep 1
    now=$(resident_kb "$pid")
    [ "$now" != "$last" ] || break
    last=$now
  done
  : >"$work/dispatcher.log"
  echo "$now $(heap_in_use "$pid" "$profile")"
}

# The dispatcher of the measure is started as the logon start starts it, its error output
# kept, where malloc_stats writes.
"$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
deadline=$(($(date +%s) + 60))
while [ -n "$(session_dispatcher)" ]; do
  [ "$(date +%s)" -lt $deadline ] || { echo "resident-per-job.sh: the setup's dispatcher did not end" >&2; exit 1; }
  sleep 0.1
done
launch=()
if [ -n "$sanitized" ]; then
  cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  runtime=$("$cc" -print-file-name=libasan.so)
  [ "${runtime#/}" != "$runtime" ] || { echo "resident-per-job.sh: $cc names no sanitizer runtime" >&2; exit 1; }
  "$cc" -shared -fPIC -O1 -o "$work/live-heap.so" bench/LiveHeapProfile.c -lpthread
  # Whole stacks: the system's libraries keep no frame pointers.
  launch=(env "LD_PRELOAD=$runtime:$work/live-heap.so" "ORV_LIVE_HEAP_TRIGGER=$work/profile-now"
          "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0:malloc_context_size=30")
fi
"${launch[@]}" "$bin/orvdis2a" >>"$work/dispatcher.log" 2>&1 &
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
report "at its start:" "$(at_rest "$pid" profile.0)"
printed=0
for batch in 1 2; do
  for ((n = 1; n <= jobs; n++)); do
    "$bin/printdemo" --printer "$PRINTER" --pages 1 >"$work/printdemo.log" 2>&1 ||
      { echo "resident-per-job.sh: print $((printed + 1)) failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
    printed=$((printed + 1))
    wait_pdfs "$printed"
  done
  [ "$(session_dispatcher)" = "$pid" ] || { echo "resident-per-job.sh: the dispatcher changed" >&2; exit 1; }
  figures[batch]=$(at_rest "$pid" "profile.$batch")
  # The list is taken in a subshell: one that did not come ends the measure here, its reason told.
  [ -z "$sanitized" ] || [ -s "$work/profile.$batch" ] || exit 1
  report "after $printed jobs:" "${figures[batch]}"
done
read -r rss1 heap1 <<<"${figures[1]}"
read -r rss2 heap2 <<<"${figures[2]}"
printf 'each of the last %d jobs: resident %+d bytes' "$jobs" $(((rss2 - rss1) * 1024 / jobs))
[ -z "$heap1" ] || [ -z "$heap2" ] || printf ', heap in use %+d bytes' $(((heap2 - heap1) / jobs))
echo

# The places whose live allocations grew most over the last batch, each by its first frames
# of ours and the libraries' (the sanitizer's and the C++ library's templates left out), a
# place a line as awk gives it.
[ -n "$sanitized" ] || exit 0
echo "where the allocations of the last $jobs jobs were made, most bytes first:"
awk -v before="$work/profile.1" '
  BEGIN { RS = "" }
  {
    n = split($0, lines, "\n")
    first = lines[1] ~ /^Live Heap/ ? 2 : 1
    if (split(lines[first], head, " ") < 5 || head[2] != "byte(s)") next
    place = ""; frames = 0
    for (i = first + 1; i <= n && frames < 8; i++) {
      if (lines[i] ~ /libsanitizer|\/usr\/include\/c\+\+\//) continue
      line = lines[i]; sub(/^ *#[0-9]+ 0x[0-9a-f]+ /, "", line)
      place = place "\001      " line; frames++
    }
    sign = FILENAME == before ? -1 : 1
    bytes[place] += sign * head[1]; count[place] += sign * head[5]
  }
  END { for (place in bytes) if (bytes[place] != 0) printf "%d\t%d\t%s\n", bytes[place], count[place], place }
' "$work/profile.1" "$work/profile.2" | sort -t$'\t' -k1,1nr | sed -n 1,8p |
  while IFS=$'\t' read -r grown made place; do
    printf '  %+d bytes in %+d allocations, made at%s\n' "$grown" "$made" "$place" | tr '\001' '\n'
  done
