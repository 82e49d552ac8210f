#!/usr/bin/env bash
# What printing costs, measured as a user meets it: in a machine root of its own the PDF
# printer is installed with the setup and set to save without a window, then printdemo
# prints through GDI, the driver, the spooler and the dispatcher.
#
#   bench/print-speed.sh [BUILD] [PAGES...]       BUILD defaults to build/release (built when its
#                                                 programs are missing), PAGES to 1 200 2000
#
# For each page count: the CPU milliseconds and system calls per page of the printing
# program (strace -c -f on a second run), the time from the program's start to its end and
# to the whole PDF in the documents folder, and the time vt2pdf alone takes for the same
# spool file (kept by a hard link while the job is printed); then the CPU of the whole print
# (the printing program and the dispatcher's conversion) over vt2pdf's, which the load on a
# shared machine hardly moves. Then 10 processes printing 10 two-page
# jobs each against the same 100 jobs from one process, with the slowest job of each, after
# a program that does nothing started the same ways (what the machine itself allows).
# Set PRINT_SPEED_CONCURRENCY=0 to leave that part out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shift || true
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(1 200 2000)
command -v strace >/dev/null || { echo "print-speed.sh needs strace" >&2; exit 2; }

. bench/print-session.sh
build_session "$build" orvinst2 vt2pdf
bin=$(cd "$build/bin" && pwd)

work=$(mktemp -d)
mkdir -p "$work/spool"
trap 'end_session; rm -rf "$work"' EXIT
print_session "$bin" "$work/root"
now() { date +%s.%N; }

# One job first, so that every measured run meets the dispatcher running and the font
# caches filled, as a user's second print does.
"$bin/printdemo" --printer "$PRINTER" --pages 1 >/dev/null
wait_pdfs 1
dispatcher=$(session_dispatcher)

# cpu_of FILE COMMAND...: runs the command in this (sub)shell and writes its user and system
# CPU seconds to FILE, to the millisecond (/usr/bin/time rounds to hundredths, too coarse for
# a one-page job). Called in a subshell of its own, so that no other child counts.
cpu_of() {
  local out=$1
  shift
  "$@"
  local status=$?
  times >"$out.times"  # the builtin in this shell: in a pipe it would count another shell's children
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); v[i] = t[1] * 60 + t[2] }
                 printf "%.3f %.3f\n", v[1], v[2] }' "$out.times" >"$out"
  return $status
}

printf '%7s %12s %14s %10s %12s %12s %8s %10s\n' pages "CPU ms/page" "syscalls/page" "program s" "print->PDF s" \
  "vt2pdf s" ratio "CPU ratio"
for n in "${pages[@]}"; do
  before=$(pdf_count)
  rm -f "$work/spool"/*
  converted=$(dispatcher_cpu "$dispatcher")
  start=$(now)
  ( cpu_of "$work/cpu" "$bin/printdemo" --printer "$PRINTER" --pages "$n" >/dev/null ) &
  job=$!
  keep_job_files $job "$work/spool" &
  keeper=$!
  wait $job
  program=$(echo "$(now) - $start" | bc -l)
  wait_pdfs $((before + 1))
  elapsed=$(echo "$(now) - $start" | bc -l)
  converted=$(echo "$(dispatcher_cpu "$dispatcher") - $converted" | bc -l)
  wait $keeper
  read -r user sys <"$work/cpu"
  spool=$(job_file "$work/spool")
  convert=- cpu_ratio=-
  if [ -n "$spool" ] && [ -n "$dispatcher" ]; then
    s=$(now)
    ( cpu_of "$work/vt2pdf.cpu" "$bin/vt2pdf" -o "$work/alone.pdf" "$spool" >/dev/null )
    convert=$(echo "$(now) - $s" | bc -l)
    read -r vuser vsys <"$work/vt2pdf.cpu"
    cpu_ratio=$(printf '%.2f' "$(echo "($user + $sys + $converted) / ($vuser + $vsys + 0.001)" | bc -l)")
  fi
  # The system calls on a second run of the same job (strace slows the program down).
  before=$(pdf_count)
  strace -c -f -o "$work/strace.txt" "$bin/printdemo" --printer "$PRINTER" --pages "$n" >/dev/null
  wait_pdfs $((before + 1))
  calls=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
  ratio=-
  [ "$convert" != - ] && ratio=$(printf '%.2f' "$(echo "$elapsed / $convert" | bc -l)")
  printf '%7d %12.2f %14.1f %10.2f %12.2f %12s %8s %10s\n' "$n" "$(echo "($user + $sys) * 1000 / $n" | bc -l)" \
    "$(echo "$calls / $n" | bc -l)" "$program" "$elapsed" \
    "$( [ "$convert" = - ] && echo - || printf '%.2f' "$convert")" "$ratio" "$cpu_ratio"
done
echo "(ratio: print->PDF over vt2pdf alone; CPU ratio: the printing program's and the dispatcher's CPU for the"
echo " job over vt2pdf's; CPU ms/page counts the printing program only)"
echo "system calls of the last run, most frequent first:"
sort -k4 -n -r "$work/strace.txt" | awk 'NR > 1 && $NF != "total" && $NF != "syscall"' | head -6 | sed 's/^/  /'

[ "${PRINT_SPEED_CONCURRENCY:-1}" = 0 ] && exit 0
# One printing process: 10 jobs one after another, each job's time on its own line.
print_jobs() {
  local i s
  for i in $(seq "$1"); do
    s=$(now)
    "$bin/printdemo" --printer "$PRINTER" --pages 2 >/dev/null
    echo "$(now) - $s" | bc -l
  done
}
summary() {  # LABEL START EXPECTED TIMES-FILES...
  local label=$1 start=$2 expected=$3
  shift 3
  wait_pdfs "$expected"
  printf '%-26s total %7.2f s, job mean %.3f s, slowest %.3f s\n' "$label" "$(echo "$(now) - $start" | bc -l)" \
    "$(cat "$@" | awk '{ s += $1 } END { print s / NR }')" "$(cat "$@" | sort -n | tail -1)"
}
# The machine's own floor: a program that does nothing, started as often alone and ten at a
# time. Where starting a process slows down several times among ten, a printing program
# (mostly its start for two pages) cannot do better.
start_nothing() {
  local i s
  for i in $(seq "$1"); do
    s=$(now)
    /bin/true
    echo "$(now) - $s" | bc -l
  done
}
start_nothing 100 >"$work/nothing-alone.times"
for p in $(seq 10); do start_nothing 10 >"$work/nothing-together$p.times" & done
wait
mean() { cat "$@" | awk '{ s += $1 } END { print s / NR }'; }
printf '%-26s alone %.4f s, among ten mean %.4f s, slowest %.4f s\n' "a program that does nothing" \
  "$(mean "$work/nothing-alone.times")" "$(mean "$work"/nothing-together*.times)" \
  "$(cat "$work"/nothing-together*.times | sort -n | tail -1)"

base=$(pdf_count)
start=$(now)
print_jobs 100 >"$work/alone.times"
summary "100 jobs, 1 process" "$start" $((base + 100)) "$work/alone.times"
base=$(pdf_count)
start=$(now)
for p in $(seq 10); do print_jobs 10 >"$work/together$p.times" & done
wait
summary "100 jobs, 10 processes" "$start" $((base + 100)) "$work"/together*.times
