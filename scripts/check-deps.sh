#!/usr/bin/env bash
# Checks that the packages of scripts/install-deps.sh bring every program the tests run
# (scripts/test-programs.txt) to a minimal Debian 12, not only to this machine, where other
# packages may have brought them: apt-get simulates the installation of Debian's required
# packages and those of install-deps.sh, without their recommendations, onto an empty system
# (a package status of its own), and every program's package must be among what it installs.
# Also checks that each program is here and in the package the list names. Exits non-zero,
# naming what is missing; says so when the machine has no package lists to simulate with.
set -euo pipefail
cd "$(dirname "$0")"

status=0
programs=$(grep -v '^#' test-programs.txt | awk 'NF == 2')
while read -r program package; do
  path=$(command -v "$program" || true)
  if [ -z "$path" ]; then
    echo "check-deps: the tests run $program (package $package), which this machine lacks" >&2
    status=1
  elif ! grep -q "/bin/$program\$" <<<"$(dpkg -L "$package" 2>/dev/null || true)"; then
    echo "check-deps: the package $package holds no program $program: test-programs.txt names the wrong one" >&2
    status=1
  fi
done <<<"$programs"

if [ -z "$(apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | head -n 1)" ]; then
  echo "check-deps: apt has no package lists here (apt-get update makes them): what a minimal Debian 12 gets from" \
    "install-deps.sh was not checked" >&2
  exit $status
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/check-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/status"
required=$(apt-cache dumpavail | awk 'BEGIN { RS = ""; FS = "\n" }
  { p = ""; r = 0; for (i = 1; i <= NF; i++) { if ($i ~ /^Package: /) p = substr($i, 10); if ($i == "Priority: required") r = 1 }
    if (r) print p }' | sort -u)
listed=$(sed -n '/^packages=(/,/^)/p' install-deps.sh | sed 's/#.*//; /^packages=(/d; /^)/d')
# shellcheck disable=SC2086
if ! apt-get -s -o Dir::State::status="$work/status" -o Debug::NoLocking=1 install --no-install-recommends \
  $required $listed >"$work/simulated" 2>&1; then
  echo "check-deps: apt could not simulate the installation onto a minimal system:" >&2
  tail -n 20 "$work/simulated" >&2
  exit 1
fi
installed=$(awk '$1 == "Inst" { print $2 }' "$work/simulated" | sort -u)
while read -r program package; do
  grep -qx "$package" <<<"$installed" ||
    { echo "check-deps: on a minimal Debian 12, install-deps.sh does not bring $program (package $package)" >&2; status=1; }
done <<<"$programs"
exit $status
