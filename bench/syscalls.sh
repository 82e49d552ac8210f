#!/usr/bin/env bash
# Counts the system calls of vt2pdf converting a sample job (200 pages by default, fonts
# embedded) under `strace -c -f`, and prints them per page. Needs strace.
#
#   bench/syscalls.sh [PAGES] [BUILD]     BUILD defaults to build/release (built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-200}
build=${2:-build/release}
command -v strace >/dev/null || { echo "syscalls.sh needs strace (apt-get install strace)" >&2; exit 2; }
if [ ! -x "$build/bin/vt2pdf" ] || [ ! -x "$build/bin/vtsample" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j3 --target vt2pdf vtsample >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORV2_ROOT="$work/root"
"$build/bin/vtsample" --pages "$pages" "$work/job.vane"
# One run first, so that the second one meets the font caches as a user's would.
"$build/bin/vt2pdf" --embed-fonts -o "$work/job.pdf" "$work/job.vane"
strace -c -f -o "$work/strace.txt" "$build/bin/vt2pdf" --embed-fonts -o "$work/job.pdf" "$work/job.vane"

# The same for one page: what starting the program costs, whatever the job.
"$build/bin/vtsample" --pages 1 "$work/one.vane"
strace -c -f -o "$work/one.txt" "$build/bin/vt2pdf" --embed-fonts -o "$work/one.pdf" "$work/one.vane"

sort -k4 -n -r "$work/strace.txt" | awk 'NR > 1 && $NF != "total" && $NF != "syscall"' | head -8
total=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
printf '%s pages, %s system calls, %.1f per page (spool file %s KB, PDF %s KB)\n' "$pages" "$total" \
  "$(echo "$total / $pages" | bc -l)" "$(( $(stat -c %s "$work/job.vane") / 1024 ))" \
  "$(( $(stat -c %s "$work/job.pdf") / 1024 ))"
one=$(awk '$NF == "total" { print $4 }' "$work/one.txt")
printf 'a 1-page job makes %s (start-up: fonts, registry, libraries); %.1f per page beyond it\n' "$one" \
  "$(echo "($total - $one) / ($pages - 1)" | bc -l)"
