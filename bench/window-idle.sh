#!/usr/bin/env bash
# What an open, untouched document window costs at rest, measured as a user meets it: in a
# machine root of its own on an X server of its own, the PDF printer is installed
# with the setup and set to show the window, printdemo prints 3 pages, and once the window
# has been open for 15 s the dispatcher that shows it is watched for SECONDS (default 10):
# its share of a core, its wake-ups a second and the threads it started.
#
#   bench/window-idle.sh [BUILD] [SECONDS]     BUILD defaults to build/release (built when
#                                              its programs are missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${2:-10}
if [ -z "${WINDOW_IDLE_XVFB:-}" ]; then
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    { echo "window-idle.sh needs Xvfb and xdotool" >&2; exit 2; }
  WINDOW_IDLE_XVFB=1 exec scripts/with-xvfb.sh -s "-screen 0 1280x800x24 -noreset" "$0" "$build" "$seconds"
fi

. bench/print-session.sh
build_session "$build" bench_process_idle
bin=$(cd "$build/bin" && pwd)

work=$(mktemp -d)
trap 'end_session; rm -rf "$work"' EXIT
print_session "$bin" "$work/root"
"$bin/printer-settings" "$PRINTER" ShowDlg 0 PdfAction 0
"$bin/printdemo" --printer "$PRINTER" --pages 3 >"$work/printdemo.log" 2>&1 ||
  { echo "printing failed: $(cat "$work/printdemo.log")" >&2; exit 1; }

deadline=$(($(date +%s) + 120))
window=
until window=$(xdotool search --onlyvisible --name "pages" 2>/dev/null | head -1) && [ -n "$window" ]; do
  [ "$(date +%s)" -lt $deadline ] || { echo "no document window within 2 minutes" >&2; exit 1; }
  sleep 0.2
done
opened=$(date +%s.%N)
pid=
for p in $(pgrep -x orvdis2a); do
  { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "ORV2_ROOT=$ORV2_ROOT" && pid=$p
done
[ -n "$pid" ] || { echo "no dispatcher of the session" >&2; exit 1; }
sleep "$(awk -v o="$opened" -v n="$(date +%s.%N)" 'BEGIN { d = o + 15 - n; print (d > 0 ? d : 0) }')"
echo -n "document window open 15 s, untouched (\"$(xdotool getwindowname "$window")\"): "
"$bin/bench_process_idle" "$pid" "$seconds"
