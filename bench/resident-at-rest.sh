#!/usr/bin/env bash
# What the dispatcher holds at rest, measured as a user meets it: in a machine root of its
# own on an X server of its own, the PDF printer is installed with the setup and set to save
# without a window; printdemo prints JOBS jobs of PAGES pages (default 5 of 20), one after
# the other, and after each one's PDF the dispatcher's resident size (VmRSS) is read at
# rest (5 s after, once it holds still), and again after a job of PAGES pages of Latin,
# Arabic, Thai and CJK text each (printdemo --script); then the printer is set to show the
# document window, and WINDOWS times
# (default 5) printdemo prints 3 pages, the window opens, is closed by Escape and is gone,
# and the resident size is read again; each line also gives the most it was resident so far
# (VmHWM), what the jobs took while it made them. A program that runs all day lets go of what
# a job or a window took once it is done with them: at rest after windowless jobs in any
# script it holds at most 20 MB, after its windows closed at most 80 MB.
#
#   bench/resident-at-rest.sh [BUILD] [JOBS] [WINDOWS] [PAGES]
#                             BUILD defaults to build/release (built when its programs are
#                             missing); needs Xvfb and xdotool
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${2:-5}
windows=${3:-5}
pages=${4:-20}
if [ -z "${RESIDENT_AT_REST_XVFB:-}" ]; then
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    { echo "resident-at-rest.sh needs Xvfb and xdotool" >&2; exit 2; }
  RESIDENT_AT_REST_XVFB=1 exec scripts/with-xvfb.sh -s "-screen 0 1280x800x24 -noreset" \
    "$0" "$build" "$jobs" "$windows" "$pages"
fi

. bench/print-session.sh
open_session "$build"

dispatcher() {
  local p
  for p in $(pgrep -x orvdis2a); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "ORV2_ROOT=$ORV2_ROOT" && echo "$p"
  done
  return 0
}
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$pid/status"; }
# The most it was resident so far (VmHWM): its memory under the load of the jobs it made.
peak() { awk '/^VmHWM:/ { printf "%.1f MB", $2 / 1024 }' "/proc/$pid/status"; }
# The resident size at rest: 5 s after the work ended (the dispatcher lets go of memory 2 s
# after its last handler went), once it held still for a second (at most 30 s more), in MB.
at_rest() {
  local last now i
  sleep 5
  last=$(resident_kb)
  for ((i = 0; i < 30; i++)); do
    sleep 1
    now=$(resident_kb)
    [ "$now" != "$last" ] || break
    last=$now
  done
  awk -v kb="$now" 'BEGIN { printf "%.1f MB", kb / 1024 }'
}
no_job_files() {
  [ -z "$(find "$ORV2_ROOT/drive_c" -name '~OR*.tmp' -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE' _ {} \; \
    -print 2>/dev/null | head -n 1)" ]
}
wait_no_job_files() {
  local deadline=$(($(date +%s) + 120))
  until no_job_files; do
    [ "$(date +%s)" -lt $deadline ] || { echo "job files left 2 minutes after their PDFs" >&2; exit 1; }
    sleep 0.1
  done
}

pid=$(dispatcher)
[ -n "$pid" ] || { echo "the setup started no dispatcher of the session" >&2; exit 1; }
echo "dispatcher $pid at its start: $(at_rest), $(threads) threads"

for ((n = 1; n <= jobs; n++)); do
  "$bin/printdemo" --printer "$PRINTER" --pages "$pages" >"$work/printdemo.log" 2>&1 ||
    { echo "printing job $n failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
  wait_pdfs "$n"
  wait_no_job_files
  [ "$(dispatcher)" = "$pid" ] || { echo "the dispatcher changed during job $n" >&2; exit 1; }
  echo "at rest after $n windowless job(s) of $pages pages: $(at_rest) (held to 20 MB), $(threads) threads, peak so far $(peak)"
done
printed=$jobs
for script in latin arabic thai cjk; do
  "$bin/printdemo" --printer "$PRINTER" --pages "$pages" --script "$script" >"$work/printdemo.log" 2>&1 ||
    { echo "printing the $script job failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
  printed=$((printed + 1))
  wait_pdfs "$printed"
  wait_no_job_files
  [ "$(dispatcher)" = "$pid" ] || { echo "the dispatcher changed during the $script job" >&2; exit 1; }
  echo "at rest after a job of $pages pages of $script text: $(at_rest) (held to 20 MB), $(threads) threads, peak so far $(peak)"
done

"$bin/printer-settings" "$PRINTER" ShowDlg 0 PdfAction 0
visible_window() { xdotool search --onlyvisible --name "pages" 2>/dev/null | head -1 || true; }
shown() {
  local w
  for w in $(xdotool search --onlyvisible --name ".+" 2>/dev/null); do echo -n "\"$(xdotool getwindowname "$w")\" "; done
}
for ((n = 1; n <= windows; n++)); do
  "$bin/printdemo" --printer "$PRINTER" --pages 3 >"$work/printdemo.log" 2>&1 ||
    { echo "printing window $n failed: $(cat "$work/printdemo.log")" >&2; exit 1; }
  deadline=$(($(date +%s) + 120))
  until window=$(visible_window) && [ -n "$window" ]; do
    [ "$(date +%s)" -lt $deadline ] || { echo "document window $n did not open within 2 minutes; shown: $(shown)" >&2; exit 1; }
    sleep 0.2
  done
  # Closed as a user closes it, once it is drawn; Escape again should a busy machine lose it.
  sleep 2
  deadline=$(($(date +%s) + 120))
  while [ -n "$(visible_window)" ]; do
    [ "$(date +%s)" -lt $deadline ] || { echo "document window $n did not close within 2 minutes; shown: $(shown)" >&2; exit 1; }
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" Escape 2>/dev/null || true
    sleep 1
  done
  [ "$(dispatcher)" = "$pid" ] || { echo "the dispatcher changed during window $n" >&2; exit 1; }
  echo "at rest after $n document window(s) opened and closed: $(at_rest) (held to 80 MB), $(threads) threads, peak so far $(peak)"
done
