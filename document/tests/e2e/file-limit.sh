#!/usr/bin/env bash
# file-limit.sh BIN ROOT LIBRARY
# A dispatcher whose table of open files fills while it serves, in processes: with the printer set
# up by the setup of BIN in a fresh machine root ROOT (saving without a window), a dispatcher runs
# with LIBRARY preloaded, which fails every file it would open (EMFILE) once the test says so. A
# print then finds it: its connection cannot be taken, nor the pipe's next instance made. The
# dispatcher says that its pipe could not be made as too many files are open (not that access
# was denied, nor that a library is damaged) and ends, rather than live on with no pipe and
# refuse every print. The print, and two more, are made by a dispatcher without the limit, which
# they start. Every print is made into one whole PDF, or told as not made and then never made;
# nothing is set aside as damaged.
set -eu
bin=$1 root=$2 library=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_saving_root

full="$root/files-full"
ORV_TEST_FILE_LIMIT_AT="$full" LD_PRELOAD="$library" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "$bin/orvdis2a" >"$root/dispatcher-limited.log" 2>&1 &
limited=$!
pipe_made() { [ -n "$(find "$root/run" -name 'orv2*' -type s 2>/dev/null | head -n 1)" ]; }
wait_for "the limited dispatcher's pipe" pipe_made
touch "$full"

printed=0
print() {
  if "$bin/printdemo" --printer "$printer" --pages 1 --latin >>"$root/printdemo-$1.log" 2>&1; then
    printed=$((printed + 1))
  else
    grep -q 'printdemo: ' "$root/printdemo-$1.log" || fail "print $1 failed without saying why"
  fi
}
print 1
gone() { ! kill -0 "$limited" 2>/dev/null; }
wait_for "the end of the dispatcher whose pipe is lost" gone
grep -q 'cannot take print jobs and ends: its pipe could not be made (.*too many files are open' \
  "$root/dispatcher-limited.log" || fail "the dispatcher did not say that its pipe was lost for too many open files"
print 2
print 3
! grep -qi 'access is denied\|incorrect format' "$root"/*.log ||
  fail "a message blames access or a damaged library for files that could not be opened"
! grep -q 'terminate called\|AddressSanitizer\|runtime error' "$root"/*.log || fail "a process ended on an error"
[ "$printed" -ge 2 ] || fail "only $printed of 3 prints made, at least the two after the lost pipe expected"
wait_for "the PDFs of the prints said to be made ($printed)" pdfs_at_least "$printed"
# A kept job (of a print told as not made) would come with the next start: none may.
stop_dispatcher
wait_for "the end of the dispatcher" none_running
"$bin/orvdis2a" >"$root/dispatcher-last.log" 2>&1 &
wait_for "the last dispatcher's pipe" pipe_made
stop_dispatcher
wait_for "the end of the last dispatcher" none_running
[ "$(pdfs)" -eq "$printed" ] || fail "$(pdfs) PDFs for $printed prints said to be made"
all_whole "the end"
[ -z "$(find "$root/drive_c" -type d -name damaged)" ] || fail "a job was set aside as damaged"
