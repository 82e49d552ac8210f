# setup_fresh_root: makes $root a fresh machine root (absolute from then on) whose user's
# documents folder lies inside it, so a run leaves the home alone; installs the product
# printer with the setup of $bin as a user installs it, without a question (it starts the
# dispatcher, as after any installation); and stops the dispatcher when the script ends.
# Sets out, the auto-save folder. Sourced by the end-to-end scripts; fail must exist.
stop_dispatcher() { "$bin/orvdis2a" /kill /silent >/dev/null 2>&1 || true; }

setup_fresh_root() {
  rm -rf "$root"
  mkdir -p "$root/Documents"
  root=$(cd "$root" && pwd)
  export ORV2_ROOT="$root"
  export XDG_DOCUMENTS_DIR="$root/Documents"
  out="$XDG_DOCUMENTS_DIR/Orbisk Jobs/AutoSave"
  trap stop_dispatcher EXIT
  "$bin/orvinst2" /quiet >"$root/setup.log" 2>&1 || fail "the setup failed: $(cat "$root/setup.log")"
}
