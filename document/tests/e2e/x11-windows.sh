# Sourced by the scripts that drive windows on an X server (bash, xdotool); fail must exist.
# wait_window PATTERN EXCLUDED [SECONDS] waits up to SECONDS (60) for a visible window whose
# name matches PATTERN, other than those of EXCLUDED (ids separated by "|", or none), and
# gives its id; status 1 when none came. wait_gone WINDOW STEP waits up to a minute until
# WINDOW is no longer visible, and fails naming STEP.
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
