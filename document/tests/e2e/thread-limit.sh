#!/usr/bin/env bash
# thread-limit.sh BIN ROOT LIBRARY
# A dispatcher that may run few threads, in processes: with the printer set up by the setup of
# BIN in a fresh machine root ROOT (saving without a window), dispatchers run with LIBRARY
# preloaded, which refuses a thread beyond a limit on those running at once (EAGAIN, as the
# kernel refuses one beyond RLIMIT_NPROC, which holds no one running as root). For each of three
# limits (one that leaves no thread for the pipe at the start, one that leaves none to wait for
# the next client, one under which it serves), a dispatcher is started and takes two prints (a
# print that finds none starts one without the limit). No process ends on an
# exception nobody caught (a thread the system refuses once threw out of ConnectNamedPipe and
# aborted the dispatcher); every print is made into one whole PDF, or told as not made, and a
# job told as not made is kept and made by a start without the limit, once.
set -eu
bin=$1 root=$2 library=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_saving_root

printed=0
print() {
  if "$bin/printdemo" --printer "$printer" --pages 1 --latin >>"$root/printdemo-$1.log" 2>&1; then
    printed=$((printed + 1))
  else
    grep -q 'printdemo: ' "$root/printdemo-$1.log" || fail "a print under limit $1 failed without saying why"
  fi
}
for limit in ${THREAD_LIMITS:-3 7 9}; do
  ORV_TEST_THREAD_LIMIT=$limit LD_PRELOAD="$library" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$bin/orvdis2a" >"$root/dispatcher-$limit.log" 2>&1 &
  print "$limit"
  print "$limit"
  stop_dispatcher
  wait_for "the end of the dispatchers under limit $limit" none_running
  ! grep -q 'terminate called\|std::system_error\|AddressSanitizer\|runtime error' "$root"/*.log ||
    fail "a process ended on an error under limit $limit"
  # A refused thread is a want of resources, not a file another process locked.
  ! grep -q 'locked a portion' "$root"/*.log || fail "a refused thread was told as a locked file under limit $limit"
done
grep -q 'its pipe could not be made (Not enough memory resources' "$root/dispatcher-3.log" ||
  fail "the dispatcher without a thread for its pipe did not say that resources ran short"
wait_for "the PDFs of the prints said to be made ($printed)" pdfs_at_least "$printed"
# A job told as not made is kept, and a start without the limit makes it: as many PDFs as prints
# that reached a dispatcher. A print whose start found, twice, only a limited dispatcher that
# could not serve it (one ending for want of a thread lingers on a loaded machine) was refused
# then, with the reason, and left no job to keep.
refused=$(cat "$root"/printdemo-*.log | grep -c 'printdemo: the printer refused the document: ') || true
[ "$refused" -lt 6 ] || fail "every print was refused"
made=$((6 - refused))
"$bin/orvdis2a" >"$root/dispatcher-free.log" 2>&1 &
wait_for "a PDF of each of the $made prints that reached a dispatcher" pdfs_at_least "$made"
# When every PDF was made before, the wait above ends at once: the kill then reaches the
# dispatcher while it starts.
stop_dispatcher
wait_for "the end of the last dispatcher" none_running
[ "$(pdfs)" -eq "$made" ] || fail "$(pdfs) PDFs of $made prints that reached a dispatcher"
all_whole "the end"
