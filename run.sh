#!/usr/bin/env bash
# Installs what is missing, builds a release tree and runs the system's main job as far
# as it has been built.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

echo
echo "Built into $build/bin:"
for f in "$build"/bin/*; do
  [ -f "$f" ] && printf '  %s\n' "$(basename "$f")"
done
echo
echo "The converter has not landed yet: nothing to convert."
