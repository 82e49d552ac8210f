#!/usr/bin/env bash
# registry-trouble.sh BIN ROOT NOLOCKS
# A registry that another program keeps locked, or that is lost, is named to the user who
# prints, in processes: with the printer set up by the setup of BIN in a fresh machine root
# ROOT (saving without a window), (a) a print while another program holds the registry's
# write lock ends, saying that the printer's settings store is locked by another program
# (not "access is denied"), and the next print once it lets go is a PDF; a print whose
# registry is locked while it spools ends saying the same (not that the dispatcher does not
# answer), its job kept and made once when the lock goes; (b) a print after
# the registry was deleted under the running dispatcher ends at once, saying that the
# store was lost and the printer must be set up again (not "the printer name is invalid");
# (c) with the printer set up again and a job kept (its dispatcher stopped and killed), the
# registry cut to nothing: the next start of the dispatcher tells the loss, and Yes to
# printing the kept jobs says that nothing was printed because the printer went with the
# registry, the job still kept; a print after that still names the lost registry; (d) with
# the registry on a file system that refuses locks (the library NOLOCKS preloaded), a command
# says so, not that another program holds the registry. Exit code 0 when all of that holds;
# otherwise it says which step did not come.
set -eu
bin=$1 root=$2 nolocks=$3
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root
locker=
end_all() {
  [ -z "$locker" ] || kill "$locker" 2>/dev/null || true
  for p in $(dispatchers); do kill -CONT "$p" 2>/dev/null || true; done
  stop_dispatcher
}
trap end_all EXIT
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

job_files() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
spool_file_exists() { [ -n "$(find "$root/drive_c" -name '~OR*.tmp' -type f -size +0 2>/dev/null | head -n 1)" ]; }
listed_jobs() { "$bin/regedit-dump" HKU 2>/dev/null | sed -n '/\\TempFiles\]$/,/^$/p' | grep -c '~OR' || true; }
stopped() { [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)" = T ]; }
said() { grep -q "$2" "$1"; }
no_job_files() { [ -z "$(job_files)" ]; }

# Prints and expects the print to fail by itself: $1 names the step and its log.
print_fails() {
  status=0
  timeout 120 "$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-$1.log" 2>&1 || status=$?
  [ $status -ne 124 ] || fail "($1) the print did not end within two minutes"
  [ $status -ne 0 ] || fail "($1) the print said it was printed"
}

"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-first.log" 2>&1 || fail "the first print failed"
wait_for "the PDF of the first print" pdfs_at_least 1

# Another program holds the registry's write lock, as SQLite gives it to a writer, until
# unlock_registry; $1 names the step.
lock_registry() {
  rm -f "$root/locked" "$root/unlock"
  python3 - "$root/registry.db" "$root/locked" "$root/unlock" <<'EOF' &
import os, sqlite3, sys, time
db, ready, release = sys.argv[1:]
connection = sqlite3.connect(db, isolation_level=None)
connection.execute("BEGIN IMMEDIATE")
open(ready, "w").close()
deadline = time.time() + 300
while not os.path.exists(release) and time.time() < deadline:
    time.sleep(0.05)
connection.execute("ROLLBACK")
EOF
  locker=$!
  wait_for "the registry locked by another program ($1)" test -f "$root/locked"
}
unlock_registry() {
  touch "$root/unlock"
  wait "$locker" || fail "($1) the program that held the registry locked failed"
  locker=
}
told_locked() {
  said "$root/printdemo-$1.log" "^printdemo: .*settings store (the registry) is locked by another program" ||
    fail "($1) the print did not say that the printer's settings store is locked by another program"
}

# (a) Locked before the print.
lock_registry a
print_fails a
unlock_registry a
told_locked a
said "$root/printdemo-a.log" "^registry: the registry database $root/registry.db is locked by another program" ||
  fail "(a) the registry did not name the database that was locked"
! said "$root/printdemo-a.log" "Access is denied" || fail "(a) the locked registry was told as a want of rights"
[ "$(pdfs)" -eq 1 ] || fail "(a) $(pdfs) PDFs after the print that failed, 1 expected"
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-after-a.log" 2>&1 ||
  fail "the print once the registry was let go failed"
wait_for "the PDF of the print once the registry was let go" pdfs_at_least 2

# (a2) Locked while the print spools: the print ends saying so with its job kept, and the
# job is made once when the lock goes. A dispatcher whose wait for the registry looks like
# work to the print (a loaded machine) answers once its own wait ends, having taken the
# job: then the print is handed over, which is as true.
"$bin/printdemo" --printer "$printer" --pages 2 --end-after "$root/end-a2" >"$root/printdemo-a2.log" 2>&1 &
demo=$!
wait_for "the spool file of print (a2)" spool_file_exists
lock_registry a2
touch "$root/end-a2"
if wait $demo; then
  said "$root/printdemo-a2.log" "^printdemo: 2 page(s) printed" ||
    fail "(a2) the print with the registry locked ended well without saying it printed"
  unlock_registry a2
else
  unlock_registry a2
  told_locked a2
fi
! said "$root/printdemo-a2.log" "dispatcher does not answer" ||
  fail "(a2) the locked registry was told as a dispatcher that does not answer"
wait_for "the PDF of the job kept while the registry was locked (a2)" pdfs_at_least 3
wait_for "the job file of (a2) to go once its PDF is in place" no_job_files
all_whole a2
[ "$(pdfs)" -eq 3 ] || fail "(a2) $(pdfs) PDFs, 3 expected"

# (b) The registry deleted under the running dispatcher.
[ -n "$(dispatchers)" ] || fail "no dispatcher runs before (b)"
rm -f "$root/registry.db" "$root/registry.db-wal" "$root/registry.db-shm"
print_fails b
said "$root/printdemo-b.log" "^printdemo: .*settings store (the registry) was lost or damaged.*must be set up again" ||
  fail "(b) the print did not say that the printer's settings store was lost"
said "$root/printdemo-b.log" "^printdemo: the database $root/registry.db was deleted" ||
  fail "(b) the print did not say which registry was deleted"
! said "$root/printdemo-b.log" "printer name is invalid" || fail "(b) the lost registry was told as an unknown printer"
stop_dispatcher
wait_for "the end of the dispatcher after (b)" none_running

# (c) Set up again, a job kept, and the registry cut to nothing.
"$bin/orvinst2" /quiet >"$root/setup-again.log" 2>&1 || fail "the setup after the lost registry failed"
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
"$bin/printdemo" --printer "$printer" --pages 2 --end-after "$root/end-c" >"$root/printdemo-c.log" 2>&1 &
demo=$!
wait_for "the spool file of print (c)" spool_file_exists
pid=$(dispatchers)
[ -n "$pid" ] || fail "no dispatcher runs during print (c)"
kill -STOP $pid
wait_for "the dispatcher stopped (c)" stopped "$pid"
touch "$root/end-c"
wait $demo && fail "(c) the print with the dispatcher stopped said it was handed over"
[ "$(job_files | grep -c .)" -eq 1 ] || fail "(c) $(job_files | grep -c .) job files kept, 1 expected"
kill_dispatchers c
clear_objects
pdfs_before=$(pdfs)
truncate -s 0 "$root/registry.db"
rm -f "$root/registry.db-wal" "$root/registry.db-shm"
"$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a" >"$root/dispatcher-c.log" 2>&1 &
wait_for "the start of the dispatcher telling the lost registry (c)" said "$root/dispatcher-c.log" "holds none of the registry's tables"
wait_for "the word that the kept jobs were not printed (c)" \
  said "$root/dispatcher-c.log" "were not printed: the printer of .* went with the lost registry"
[ "$(job_files | grep -c .)" -eq 1 ] || fail "(c) $(job_files | grep -c .) job files after the kept jobs were not printed, 1 expected"
[ "$(listed_jobs)" -eq 1 ] || fail "(c) the job that was not printed is not listed for the next start"
[ "$(pdfs)" -eq "$pdfs_before" ] || fail "(c) a PDF was made without a printer"

# A print once the loss was told names it still, until the printer is set up again.
print_fails c2
said "$root/printdemo-c2.log" "^printdemo: .*settings store (the registry) was lost or damaged.*must be set up again" ||
  fail "(c2) a print after the loss was told did not say that the printer's settings store was lost"
! said "$root/printdemo-c2.log" "printer name is invalid" || fail "(c2) the lost registry was told as an unknown printer"

# (d) The registry's file system refuses locks: no program holds them, and none is blamed.
status=0
LD_PRELOAD="$nolocks" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "$bin/printer-settings" "$printer" Title "Locked out" >"$root/settings-d.log" 2>&1 || status=$?
[ $status -ne 0 ] || fail "(d) the settings were said to be stored on a file system that refuses locks"
said "$root/settings-d.log" "refuses file locks" || fail "(d) the command did not say that the file system refuses locks"
! said "$root/settings-d.log" "another program" || fail "(d) the refused locks were blamed on another program"
