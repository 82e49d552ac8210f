# Shell functions for the printing benchmarks, sourced by print-speed.sh, busy-dispatcher.sh,
# window-idle.sh and compare-output.sh: a machine root with the PDF printer installed by the setup and set to
# save without a window, PDFs awaited in its documents folder, and job files kept.
#
#   SESSION_PROGRAMS           the build targets of the programs a session runs
#   build_session BUILD TARGET...
#                              unless BUILD/bin holds printdemo and every TARGET, builds the
#                              session's programs and the TARGETs in BUILD (configured as a
#                              Release tree with the benchmarks when it is not yet)
#   print_session BIN ROOT     installs into the fresh machine root ROOT and exports it;
#                              sets PRINTER and PDF_FOLDER
#   open_session BUILD         build_session BUILD, then print_session in "$work/root" of a new
#                              temporary folder, removed at exit after end_session; sets bin
#                              (BUILD's programs) and work
#   end_session                stops the dispatcher of the session
#   pdf_count                  the PDFs in the documents folder
#   wait_pdfs N                waits until there are N (10 minutes at most)
#   keep_job_files PID DIR     while PID runs and once after, hard-links every job file into
#                              DIR: the dispatcher deletes its name once the PDF is made
#   job_file DIR               the one job file (starting "VANE") kept in DIR
#   session_dispatcher         the process id of the session's dispatcher; empty when none runs
#   dispatcher_cpu PID         that process's user and system CPU seconds so far (0 without one)

SESSION_PROGRAMS=(orvui2a orvdes2a orvr232 orvdis2a orvgraf2-2K orvint2-2K orvmon2 orvmon2a orvuser2 orvinst2
                  printer-settings printdemo)

build_session() {
  local build=$1 target missing=
  shift
  for target in printdemo "$@"; do [ -x "$build/bin/$target" ] || missing=1; done
  [ -n "$missing" ] || return 0
  # A tree configured before (build/release by ./run.sh) gains the benchmark programs.
  if [ -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -DORV_BENCH=ON >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON >/dev/null
  fi
  cmake --build "$build" -j3 --target "${SESSION_PROGRAMS[@]}" "$@" >/dev/null
}

print_session() {
  local bin=$1 root=$2
  rm -rf "$root"
  mkdir -p "$root/Documents"
  root=$(cd "$root" && pwd)
  export ORV2_ROOT="$root" XDG_DOCUMENTS_DIR="$root/Documents" XDG_CONFIG_HOME="$root/config"
  PRINTER="Vantrel Orbisk"
  PDF_FOLDER="$XDG_DOCUMENTS_DIR/Orbisk Jobs/AutoSave"
  SESSION_BIN=$bin
  "$bin/orvinst2" /quiet >"$root/setup.log" 2>&1 || { cat "$root/setup.log" >&2; return 1; }
  "$bin/printer-settings" "$PRINTER" ShowDlg 2 PdfAction 0
}

open_session() {
  build_session "$1"
  bin=$(cd "$1/bin" && pwd)
  work=$(mktemp -d)
  trap 'end_session; rm -rf "$work"' EXIT
  print_session "$bin" "$work/root"
}

end_session() { [ -z "${SESSION_BIN:-}" ] || "$SESSION_BIN/orvdis2a" /kill /silent >/dev/null 2>&1 || true; }

pdf_count() { find "$PDF_FOLDER" -name '*.pdf' 2>/dev/null | wc -l; }

wait_pdfs() {
  local deadline=$(( $(date +%s) + 600 ))
  while [ "$(pdf_count)" -lt "$1" ]; do
    [ "$(date +%s)" -lt $deadline ] || { echo "only $(pdf_count) PDFs after 10 minutes, $1 awaited" >&2; return 1; }
    sleep 0.02
  done
}

keep_job_files() {
  local ended= d f name
  local -A kept=()
  # Job files are made in the user's temporary folder: a glob of the two there can be
  # looks every 10 ms at little cost (a short job's file lives a tenth of a second).
  local temps=("$ORV2_ROOT/drive_c/Documents and Settings"/*/"Local Settings/Temp" "$ORV2_ROOT/drive_c/Windows/Temp")
  shopt -s nullglob
  while :; do
    kill -0 "$1" 2>/dev/null || ended=1
    for d in "${temps[@]}"; do
      for f in "$d"/~OR*.tmp; do
        name=${f##*/}
        [ -z "${kept[$name]:-}" ] && [ -f "$f" ] && ln "$f" "$2/$name" 2>/dev/null && kept[$name]=1
      done
    done
    # One look after the program ended: a short job's file lies there until its conversion.
    [ -z "$ended" ] || break
    sleep 0.01
  done
}

job_file() { find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \; | sed -n 1p; }

session_dispatcher() {
  local p
  for p in /proc/[0-9]*; do
    grep -qx orvdis2a "$p/comm" 2>/dev/null && grep -qz "^ORV2_ROOT=$ORV2_ROOT\$" "$p/environ" 2>/dev/null &&
      echo "${p#/proc/}"
  done
  return 0
}

dispatcher_cpu() {
  if [ -n "${1:-}" ]; then awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
  else echo 0; fi
}
