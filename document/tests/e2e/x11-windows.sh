# Sourced by the end-to-end scripts that run on an X server (bash); fail must exist.
# wait_window PATTERN EXCEPT STEP: waits up to 60 s for a visible window whose name matches
# PATTERN, other than those of EXCEPT (ids separated by "|"), and prints its id; fails
# naming STEP when none came.
wait_window() {
  _end=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt $_end ]; do
    _w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -Ev "^($2)\$" | head -1 || true)
    [ -n "$_w" ] && { echo "$_w"; return 0; }
    sleep 0.2
  done
  fail "$3 did not come within a minute"
}
