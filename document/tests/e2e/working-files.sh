#!/usr/bin/env bash
# working-files.sh BIN ROOT LOCK_LIBRARY
# The working files a PDF is written into beside its name ("~OR<hex>.tmp" in the auto-save
# folder, which other users may be able to read), in processes, with the printer set up by
# the setup of BIN in a fresh machine root ROOT: while a large job converts, its working file
# is the user's alone (0600), and the PDF put in place has the mode the umask gives. A
# working file another process locks before its maker could (LOCK_LIBRARY, preloaded into the
# dispatcher, has another process do so) does not hold the save up: the dispatcher takes
# another name, and the locked file stays as it is.
set -eu
bin=$1 root=$2 lock=$3

. "$(dirname "$0")/fresh-root.sh"

locker=
fail_showing 'printdemo*.log'

umask 022
setup_fresh_root
trap '[ -z "$locker" ] || kill "$locker" 2>/dev/null || true; stop_dispatcher' EXIT
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

# A large job: its working file lies in the auto-save folder for as long as it converts.
working() { find "$out" -name '~OR*.tmp' -type f 2>/dev/null | head -n 1; }
"$bin/printdemo" --printer "$printer" --pages 120 >"$root/printdemo-large.log" 2>&1 ||
  fail "printing the large job failed"
mode=
seen() {
  file=$(working)
  [ -n "$file" ] && mode=$(stat -c %a "$file" 2>/dev/null) && [ -n "$mode" ]
}
wait_for "the working file of the large job" seen
[ "$mode" = 600 ] || fail "the working file $file has mode $mode while the job converts, 600 expected"
wait_for "the PDF of the large job" pdfs_at_least 1
all_whole "the large job"
pdf=$(find "$out" -name '*.pdf' | head -n 1)
[ "$(stat -c %a "$pdf")" = 644 ] || fail "$pdf has mode $(stat -c %a "$pdf"), 644 expected under umask 022"

# Another process holds the first working file of the next dispatcher's save.
stop_dispatcher
wait_for "the end of the dispatcher before the locked save" none_running
ORV_TEST_LOCK_FOLDER="$out" ORV_TEST_LOCK_MARKER="$root/locker" LD_PRELOAD="$lock" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-locked.log" 2>&1 || fail "printing failed"
wait_for "the lock of another process on the working file" test -s "$root/locker"
read -r locker locked <"$root/locker"
wait_for "the PDF saved beside the working file another process holds" pdfs_at_least 2
all_whole "the save beside a held working file"
[ -f "$locked" ] || fail "the working file another process held ($locked) was deleted"
