# Sourced by the end-to-end scripts (bash): a step that fails under set -e names itself (its
# file, line and command, and the line that called its function) before the script ends; a
# failure inside a command substitution or a pipeline's subshell is named by the line that
# used it.
failed_step() {
  [ "$BASHPID" = "$$" ] || return 0
  local where="${BASH_SOURCE[1]##*/}:$2"
  [ ${#FUNCNAME[@]} -le 2 ] || where+=" in ${FUNCNAME[1]}, called at ${BASH_SOURCE[2]##*/}:${BASH_LINENO[1]}"
  echo "${0##*/}: the step at $where failed (exit status $1): $3" >&2
}
set -E
trap 'failed_step $? $LINENO "$BASH_COMMAND"' ERR

# The product's printer, as the setup names it, unless the script named another.
: "${printer:=Vantrel Orbisk}"

# fail_showing [LOG...]: makes fail MESSAGE say, led by the script's name, what failed, write
# the logs of $root that match the patterns given (matched then) to stderr, and end the script.
fail_showing() {
  fail_logs=("$@")
  fail() {
    echo "$(basename "$0" .sh): $*" >&2
    local pattern
    for pattern in ${fail_logs[@]+"${fail_logs[@]}"}; do
      # shellcheck disable=SC2086 # the pattern is matched here
      show_logs "$root"/$pattern
    done
    exit 1
  }
}

# setup_fresh_root: makes $root a fresh machine root (absolute from then on) whose user's
# home, documents and configuration folders lie inside it, so a run leaves the home alone (the
# setup writes the dispatcher's logon start into the configuration folder); installs the product
# printer with the setup of $bin as a user installs it, without a question (it starts the
# dispatcher, as after any installation); and stops the dispatcher when the script ends.
# Sets out, the auto-save folder. Sourced by the end-to-end scripts; fail must exist.
# wait_for CONDITION... waits for a condition; dispatchers lists the root's dispatchers;
# show_logs FILE... writes the logs that exist to stderr, each line led by its file's name;
# kill_dispatchers STEP kills them; all_whole STEP checks every PDF in $out is whole;
# clear_objects removes the named objects the root's ended processes left.
stop_dispatcher() {
  "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true
  clear_objects
}
# Removes the named objects (/dev/shm) that the root's ended processes left, a killed one's
# say, once its dispatchers have gone (for up to ten seconds).
clear_objects() {
  local deadline=$((SECONDS + 10))
  while [ -n "$(dispatchers)" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  [ ! -x "$bin/named-objects" ] || "$bin/named-objects" --remove "$root" >/dev/null || true
}

# The home, the user's folders and the documents folder inside $root: nothing a run writes
# (a logon start, a default machine root, a cache) reaches the real home.
home_in_root() {
  mkdir -p "$root/home"
  export HOME="$root/home"
  export XDG_CONFIG_HOME="$root/config"
  export XDG_DATA_HOME="$root/home/.local/share"
  export XDG_CACHE_HOME="$root/home/.cache"
  export XDG_DOCUMENTS_DIR="$root/Documents"
}

# fresh_root: the same without the setup.
fresh_root() {
  rm -rf "$root"
  mkdir -p "$root/Documents"
  root=$(cd "$root" && pwd)
  export ORV2_ROOT="$root"
  home_in_root
  out="$XDG_DOCUMENTS_DIR/Orbisk Jobs/AutoSave"
  trap stop_dispatcher EXIT
  start_watchdog
}

# A step without a deadline of its own that hangs is named before the test runner's time-out
# says no more than that: with E2E_WATCHDOG set (seconds, a little under the test's time-out),
# a watch tells then which commands the script is running and which processes of the root
# live, and ends them and the script. The watch holds none of the script's output open, so
# that a runner waiting for its end is not kept waiting.
start_watchdog() {
  [ -n "${E2E_WATCHDOG:-}" ] || return 0
  local script=$$ name=${0##*/}
  (
    trap - ERR EXIT
    set +e
    exec </dev/null >/dev/null 2>&1
    # Seconds since the script began, as the test runner counts them; the watch's own looks
    # may take longer than their pause on a loaded machine.
    while [ $SECONDS -lt "$E2E_WATCHDOG" ]; do
      kill -0 "$script" 2>/dev/null || exit 0
      sleep 1
    done
    mine=$BASHPID
    # The script's processes, the watch's own left out, and those of the root (a dispatcher
    # started by a print is no child of the script).
    tree=$(ps -e -o pid=,ppid= | awk -v top="$script" -v mine="$mine" \
      '{ parent[$1] = $2 } END { for (p in parent) for (q = p; q > 1; q = parent[q]) {
         if (q == mine) break; if (q == top) { print p; break } } }')
    rooted=$(grep -lzxF "ORV2_ROOT=$root" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
    pids=$(echo $tree $rooted | tr ' ' '\n' | grep -vx "$mine" | sort -un | paste -sd, -)
    {
      echo "$name: a step hung: still running after $E2E_WATCHDOG s; the script's and the root's processes:"
      [ -z "$pids" ] || ps -o pid,ppid,etime,stat,args --forest -p "$pids" 2>&1
      echo "$name: those processes and the script are ended"
    } >>"/proc/$script/fd/2"
    kill -TERM "$script"
    kill -KILL ${pids//,/ }
    [ ! -x "$bin/named-objects" ] || "$bin/named-objects" --remove "$root"
  ) &
}
setup_fresh_root() {
  fresh_root
  "$bin/orvinst2" /quiet >"$root/setup.log" 2>&1 || fail "the setup failed: $(cat "$root/setup.log")"
}
# setup_saving_root: the same, with the printer saving without a window, and no dispatcher
# left running: the script's next start or print makes the one it watches.
setup_saving_root() {
  setup_fresh_root
  "$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
  stop_dispatcher
  wait_for "the end of the setup's dispatcher" none_running
}

# The PDFs in the auto-save folder: how many; whether at least $1; whether one is being
# written beside its name.
# The nearest folder above the root that other users or a group may write, if any: a program
# there is no place for a logon start or an after-save program (a member may join the
# group, a sticky folder is emptied at a reboot and made again by anyone).
others_write_above() {
  d=$root
  while [ "$d" != / ]; do
    d=$(dirname "$d")
    [ -z "$(find "$d" -maxdepth 0 -perm /0022)" ] || { echo "$d"; return 0; }
  done
  return 1
}

pdfs() { find "$out" -name '*.pdf' 2>/dev/null | wc -l; }
pdfs_at_least() { [ "$(pdfs)" -ge "$1" ]; }
partial_pdf_exists() { [ -n "$(find "$out" -name '~OR*.tmp' -type f 2>/dev/null | head -n 1)" ]; }

show_logs() {
  for log in "$@"; do
    [ -f "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2
  done
  return 0
}

# Waits up to a minute for a condition (a shell command); names the step that did not come.
# The minute is the clock's: on a loaded machine each look at the condition takes a while of
# its own, and a count of looks would stretch the wait past the test's time-out.
wait_for() {
  what=$1
  shift
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what did not come within a minute"
    sleep 0.1
  done
}

# The dispatchers of this machine root, by process id. Only the dispatchers' own entries are
# read: a walk over every process costs seconds on a loaded machine, and the scripts ask often.
dispatchers() {
  for p in $(pgrep -x orvdis2a); do
    # A dispatcher that ends meanwhile takes its entry along: the shell's own complaint
    # about the redirection is no news.
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "ORV2_ROOT=$root" && echo "$p"
  done
  return 0
}
none_running() { [ -z "$(dispatchers)" ]; }

# Kills the root's dispatchers outright and waits until they are gone; $1 names the step.
kill_dispatchers() {
  pids=$(dispatchers)
  [ -n "$pids" ] || fail "no dispatcher ran to be killed ($1)"
  kill -9 $pids
  wait_for "the end of the killed dispatcher ($1)" none_running
}

# Every file under a PDF name in the auto-save folder is a whole PDF, at any moment (there
# may be no folder yet); $1 names the step.
all_whole() {
  find "$out" -name '*.pdf' 2>/dev/null | while IFS= read -r pdf; do
    problems=$(qpdf --check "$pdf" 2>&1) || fail "$1: $pdf is no whole PDF: $problems"
  done
}
