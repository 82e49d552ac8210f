#!/usr/bin/env bash
# The flushes (fsync, fdatasync) a print costs, as a user meets them: in a machine root of its
# own the PDF printer is installed with the setup, set to save without a window, and printdemo
# prints a job of PAGES pages twice under strace: the first print starts the dispatcher (traced
# with it), the second finds it running (the dispatcher traced from outside while it makes the
# PDF). For each print: the flushes of the printing program and of the dispatcher, and what
# each flushed. A saved PDF outlives a power cut, and that costs a fixed number of flushes a
# print, none a page.
#
#   bench/flushes.sh [BUILD] [PAGES]     # build/release and 1 by default; needs strace
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
pages=${2:-1}
command -v strace >/dev/null || { echo "flushes.sh needs strace (apt-get install strace)" >&2; exit 2; }

. bench/print-session.sh
open_session "$build"
end_session
wait_dispatcher_gone() {
  local deadline=$(($(date +%s) + 60))
  while [ -n "$(session_dispatcher)" ]; do
    [ "$(date +%s)" -lt $deadline ] || { echo "the dispatcher did not end within a minute" >&2; exit 1; }
    sleep 0.1
  done
}
wait_dispatcher_gone

# report TRACE WHAT: the flushes in an `strace -f -y` output, by program and by what was flushed
# (its path in the machine root, the made-up part of a working file's name left out).
report() {
  local trace=$1 what=$2
  echo "$what: $(grep -cE 'f(data)?sync\(' "$trace" || true) flushes"
  # Each process and thread is named by the last program it or the one that made it ran (a
  # parent's vfork returns after its child's exec); the dispatcher where the trace began after.
  awk -v root="$ORV2_ROOT" '
    { pid = $1 }
    /(clone3?|fork)\(|clone3?( |_)resumed/ { if (match($0, /= [0-9]+$/)) { child = substr($0, RSTART + 2); if ((pid in name) && !(child in name)) name[child] = name[pid] } }
    /execve\(/ { if (match($0, /execve\("[^"]*"/)) { p = substr($0, RSTART + 8, RLENGTH - 9); n = split(p, s, "/"); name[pid] = s[n] } }
    /f(data)?sync\(/ {
      who = (pid in name) ? name[pid] : "orvdis2a"
      target = $0; sub(/^[^<]*</, "", target); sub(/>.*$/, "", target)
      if (index(target, root) == 1) target = "ROOT" substr(target, length(root) + 1)
      sub(/\.record-[^\/]*$/, ".record-*", target)
      sub(/~OR[^\/]*\.tmp$/, "~OR*.tmp", target)
      sub(/\/[^\/]*\.pdf$/, "/*.pdf", target)
      count[who ": " target]++
    }
    END { for (k in count) printf "  %3d  %s\n", count[k], k }' "$trace" | sort -k2
}

before=$(pdf_count)
strace -f -y -qq -e trace=execve,clone,clone3,fork,vfork,fsync,fdatasync -o "$work/first.txt" \
  "$bin/printdemo" --printer "$PRINTER" --pages "$pages" >"$work/printdemo.log" 2>&1 &
tracer=$!
wait_pdfs $((before + 1))
# The dispatcher stays after the print: its trace ends once it has made the PDF and is ended.
sleep 1
end_session
wait $tracer || true
report "$work/first.txt" "a print of $pages page(s) that starts the dispatcher"

# The dispatcher running: started by a print, then traced from outside.
"$bin/printdemo" --printer "$PRINTER" --pages "$pages" >"$work/printdemo.log" 2>&1
wait_pdfs $((before + 2))
dispatcher=$(session_dispatcher)
[ -n "$dispatcher" ] || { echo "no dispatcher runs after a print" >&2; exit 1; }
strace -f -y -qq -e trace=execve,clone,clone3,fork,vfork,fsync,fdatasync -p "$dispatcher" -o "$work/dispatcher.txt" &
outside=$!
sleep 1
strace -f -y -qq -e trace=execve,clone,clone3,fork,vfork,fsync,fdatasync -o "$work/program.txt" \
  "$bin/printdemo" --printer "$PRINTER" --pages "$pages" >"$work/printdemo.log" 2>&1
wait_pdfs $((before + 3))
sleep 1
kill -INT $outside 2>/dev/null || true
wait $outside 2>/dev/null || true
cat "$work/dispatcher.txt" "$work/program.txt" >"$work/second.txt"
report "$work/second.txt" "a print of $pages page(s) to the running dispatcher"
