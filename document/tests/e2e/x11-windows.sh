# Sourced by the scripts that drive windows on an X server (bash, xdotool); fail must exist.
# wait_window PATTERN EXCLUDED [SECONDS] waits up to SECONDS (60) for a visible window whose
# name matches PATTERN, other than those of EXCLUDED (ids separated by "|", or none), and
# gives its id; status 1 when none came. wait_gone WINDOW STEP waits up to a minute until
# WINDOW is no longer visible, and fails naming STEP. window_root makes $root (given by the
# script, with $bin and $shots) a fresh machine root whose home and user folders lie inside it,
# installs the product printer there set to open the document window, and names the jobs
# folder $jobs; the root's dispatcher is stopped when the script ends.
wait_window() {
  _end=$(($(date +%s) + ${3:-60}))
  while [ "$(date +%s)" -lt $_end ]; do
    _w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -Ev "^($2)\$" | head -1 || true)
    [ -n "$_w" ] && { echo "$_w"; return 0; }
    sleep 0.2
  done
  return 1
}
wait_gone() {
  _end=$(($(date +%s) + 60))
  while xdotool search --onlyvisible --name ".+" 2>/dev/null | grep -qx "$1"; do
    [ "$(date +%s)" -lt $_end ] || fail "$2 did not go within a minute"
    sleep 0.2
  done
}
window_root() {
  rm -rf "$root"
  mkdir -p "$root/Documents" "$shots"
  root=$(cd "$root" && pwd)
  export ORV2_ROOT="$root"
  # The home and the user's folders inside the root: nothing of the run reaches the real home.
  mkdir -p "$root/home"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/home/.local/share"
  export XDG_CACHE_HOME="$root/home/.cache" XDG_DOCUMENTS_DIR="$root/Documents"
  jobs="$XDG_DOCUMENTS_DIR/Orbisk Jobs"
  trap stop_dispatcher EXIT
  . "$(dirname "${BASH_SOURCE[0]}")/install-printer.sh"
  install_printer "$bin"
  "$bin/printer-settings" "$printer" ShowDlg 0 PdfAction 0
}
