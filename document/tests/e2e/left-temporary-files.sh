#!/usr/bin/env bash
# left-temporary-files.sh BIN ROOT
# What killed processes leave in the temporary folder goes at the next start, not an hour
# later, in processes: with the printer set up by the setup of BIN in a fresh machine root
# ROOT (saving without a window), a printing program is killed while it spools a large job
# (its cut spool file stays), and the dispatcher is killed while it writes a PDF (its
# scratch file stays). A whole job that no list names and that lies there for two hours (its
# dispatcher died before listing it) is beside them, and another program's print is still
# being spooled; so are a whole job and a cut one dated two hours ahead of the clock (set
# back since). Last, the jobs of two prints a power cut ended minutes before the machine's
# start, an empty one and a cut one, with no record of their writers (which goes with the
# machine). The next start of the dispatcher removes the cut spool files, the power cut's
# files (saying why) and the scratch file at once, leaves the live program's file alone and
# offers the whole jobs, which become PDFs like the job the killed dispatcher kept. Exit code 0 when all of that holds;
# otherwise it says which step did not come.
set -eu
bin=$1 root=$2
printer="Vantrel Orbisk"

. "$(dirname "$0")/fresh-root.sh"

fail() {
  echo "left-temporary-files: $*" >&2
  show_logs "$root"/*.log
  echo "  the temporary folder holds:" >&2
  temp_files | sed 's/^/    /' >&2
  exit 1
}

setup_fresh_root
"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0

# The product's files in the user's temporary folder, one path a line.
temp_files() { find "$root/drive_c" -path '*/Temp/*' -name '~OR*.tmp' -type f 2>/dev/null | sort; }
# The one file of the temporary folder that is not among $1 (a list from temp_files).
new_file() { temp_files | grep -vxF -f <(printf '%s\n' "$1") | head -n 1 || true; }
has_new_file() { [ -n "$(new_file "$1")" ]; }
# The same, of the files that begin as a print job.
new_job_file() {
  temp_files | grep -vxF -f <(printf '%s\n' "$1") | while IFS= read -r f; do
    [ "$(head -c 4 "$f" 2>/dev/null)" != VANE ] || { echo "$f"; break; }
  done
}
size_at_least() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

# A print still being spooled: held before its end until the script lets it go.
before=$(temp_files)
"$bin/printdemo" --printer "$printer" --pages 3 --end-after "$root/end-live" >"$root/printdemo-live.log" 2>&1 &
live=$!
wait_for "the spool file of the live print" has_new_file "$before"
live_file=$(new_file "$before")

# A printing program killed while it spools a large job: its cut spool file stays.
before=$(temp_files)
"$bin/printdemo" --printer "$printer" --pages 2000 --end-after "$root/end-never" >"$root/printdemo-cut.log" 2>&1 &
cut=$!
wait_for "the spool file of the print to cut" has_new_file "$before"
cut_file=$(new_file "$before")
wait_for "two megabytes of the print to cut" size_at_least "$cut_file" 2000000
kill -9 $cut
wait $cut 2>/dev/null || true
[ -f "$cut_file" ] || fail "the killed program's spool file went at once; the test needs it left"

# The dispatcher killed while it writes a PDF: the job it took stays listed, and its
# scratch file stays.
before=$(temp_files)
"$bin/printdemo" --printer "$printer" --pages 600 >"$root/printdemo-kept.log" 2>&1 || fail "printdemo (kept) failed"
kept_file=$(new_job_file "$before")
[ -n "$kept_file" ] || fail "the job handed to the dispatcher has no file in the temporary folder"
wait_for "the PDF being written" partial_pdf_exists
kill_dispatchers "while it writes a PDF"
scratch_file=$(temp_files | grep -vxF -e "$live_file" -e "$cut_file" -e "$kept_file" | head -n 1 || true)
[ -n "$scratch_file" ] || fail "the killed dispatcher left no scratch file; the test needs one"

# A whole job no list names, its dispatcher gone for two hours.
unlisted_file="$(dirname "$kept_file")/~ORFED.tmp"
cp "$kept_file" "$unlisted_file"
touch -d '2 hours ago' "$unlisted_file"
# A whole job and a cut one no list names, dated two hours ahead of the clock.
ahead_file="$(dirname "$kept_file")/~ORFEE.tmp" cut_ahead_file="$(dirname "$kept_file")/~ORFEF.tmp"
cp "$kept_file" "$ahead_file"
head -c 1000 "$kept_file" >"$cut_ahead_file"
touch -d '2 hours' "$ahead_file" "$cut_ahead_file"
# The prints a power cut ended: written five minutes before the machine started.
empty_cut_file="$(dirname "$kept_file")/~ORFF0.tmp" power_cut_file="$(dirname "$kept_file")/~ORFF1.tmp"
: >"$empty_cut_file"
head -c 1800 "$kept_file" >"$power_cut_file"
machine_start=$(sed -n 's/^btime //p' /proc/stat)
touch -d "@$((machine_start - 300))" "$empty_cut_file" "$power_cut_file"

# The next start, as a user starts the dispatcher: its housekeeping is done once it offers
# the kept jobs (without a display, on its stderr).
"$root/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a" >"$root/start.log" 2>&1 &
wait_for "the offer of the kept jobs by the start" grep -q "left over from an earlier session" "$root/start.log"
[ ! -e "$cut_file" ] || fail "the start left the cut spool file of the killed program ($cut_file)"
[ ! -e "$scratch_file" ] || fail "the start left the scratch file of the killed dispatcher ($scratch_file)"
[ ! -e "$cut_ahead_file" ] || fail "the start left the cut spool file dated ahead of the clock ($cut_ahead_file)"
[ -e "$live_file" ] || fail "the start removed the spool file a live program writes ($live_file)"
for f in "$empty_cut_file" "$power_cut_file"; do
  [ ! -e "$f" ] || fail "the start left the job file of a print a power cut ended ($f)"
  grep -F "$(basename "$f")" "$root/start.log" | grep -q "removed .*before the machine last started" ||
    fail "the start did not say why it removed $f"
done

# The kept job and the whole unlisted ones become PDFs; then the live print ends.
wait_for "the PDFs of the kept job and the unlisted whole jobs" pdfs_at_least 3
touch "$root/end-live"
wait $live || fail "the live print did not hand its job over"
wait_for "the PDF of the live print" pdfs_at_least 4
all_whole "after the start"
no_temp_files() { [ -z "$(temp_files)" ]; }
wait_for "the temporary folder to empty once every job is a PDF" no_temp_files
[ "$(pdfs)" -eq 4 ] || fail "$(pdfs) PDF files in $out, 4 expected"
