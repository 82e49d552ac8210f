#!/usr/bin/env bash
# kept-jobs.sh BIN ROOT
# Kept jobs come back, in processes: with the printer set up by the setup of BIN in a fresh
# machine root ROOT (saving without a window), the setup leaves a logon start for the
# dispatcher of that root. A print while the auto-save folder cannot be written (made
# immutable) is kept; run as a session runs it at logon, the logon start offers the job
# and it becomes a PDF. A job kept the same way comes back with the next print. The
# removal takes the logon start away. A root below a folder other users may write (a
# checkout in the system's temporary folder) gets no logon start, by design: there the
# setup must say so and write none, and the first job comes back by a start of the
# dispatcher without arguments, as a user starts it. Exit code 0 when all of that holds,
# 77 (skipped) where the folder cannot be made immutable; otherwise it says which step did
# not come.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing '*.log'

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

logon_entries() { find "$XDG_CONFIG_HOME/autostart" -name '*.desktop' 2>/dev/null || true; }

# The logon start, as a session reads its Exec key: string escapes and "%%" undone. Where
# none may be written, the dispatcher of the root started as a user starts it.
if shared=$(others_write_above); then
  [ -z "$(logon_entries)" ] || fail "the setup wrote a logon start for a root below $shared, which others may write"
  grep -q "no logon start for" "$root/setup.log" ||
    fail "the setup did not say why it left out the logon start of a root below $shared"
  echo "kept-jobs: the logon start is not tested: the setup writes none for a root below $shared," \
    "which other users may write; the kept job comes back by a start of the dispatcher instead"
  logon="\"$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a\""
else
  entry=$(logon_entries)
  [ -n "$entry" ] && [ "$(echo "$entry" | wc -l)" -eq 1 ] ||
    fail "the setup left no single logon start in $XDG_CONFIG_HOME/autostart: $entry"
  logon=$(sed -n 's/^Exec=//p' "$entry" | sed 's/\\\\/\\/g; s/%%/%/g')
  case $logon in
    *"\"ORV2_ROOT=$root\" \"$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a\""*) ;;
    *) fail "the logon start does not run the dispatcher of $root: $logon" ;;
  esac
fi

kept_messages_at_least() { [ "$(cat "$root"/*.log | grep -c 'the job is kept in')" -ge "$1" ]; }

# Prints a job that cannot be saved and waits until the dispatcher said it is kept (a
# dispatcher without a display writes its messages to its stderr, the log of whoever
# started it).
print_kept() {
  chattr +i "$out"
  "$bin/printdemo" --printer "$printer" --pages 3 >"$root/printdemo-$1.log" 2>&1 || fail "printdemo ($1) failed"
  wait_for "the message that the job of print ($1) is kept" kept_messages_at_least "$2"
  chattr -i "$out"
  [ "$(pdfs)" -eq "$3" ] || fail "print ($1) made a PDF in a folder that cannot be written"
}

mkdir -p "$out"
if ! chattr +i "$out" 2>/dev/null; then
  echo "kept-jobs: skipped: chattr +i cannot make $out immutable (it needs root and a filesystem with the attribute)"
  exit 77
fi
chattr -i "$out"
trap 'chattr -i "$out" 2>/dev/null || true; stop_dispatcher' EXIT

# (1) Kept, then the dispatcher ends with the session; the logon start (or a start of the
# dispatcher) brings the job back.
print_kept "first" 1 0
stop_dispatcher
wait_for "the end of the dispatcher" none_running
sh -c "$logon" >"$root/logon.log" 2>&1 &
wait_for "the PDF of the kept job after the logon start ($logon)" pdfs_at_least 1
all_whole "(1)"

# (2) Kept while the dispatcher runs on; the next print brings it back with its own.
print_kept "second" 2 1
"$bin/printdemo" --printer "$printer" --pages 2 >"$root/printdemo-next.log" 2>&1 || fail "printdemo (next) failed"
wait_for "the PDFs of the kept job and of the print after it" pdfs_at_least 3
all_whole "(2)"

# The removal takes the logon start with the product.
"$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvinst2" /uninstall /quiet /noini >"$root/removal.log" 2>&1 ||
  fail "the removal failed"
[ -z "$(logon_entries)" ] || fail "the removal left the logon start behind"
[ "$(pdfs)" -eq 3 ] || fail "$(pdfs) PDF files in $out, 3 expected"
