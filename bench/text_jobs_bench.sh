#!/usr/bin/env bash
# Builds the programs, their minimal programs, the snprintf baselines and the text jobs driver in
# Release, installs the proj tool for the mapconv pair when it is missing (the pair is skipped
# when it cannot be had), and runs the side-by-side benchmark.
#   bash bench/text_jobs_bench.sh [stations] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
if ! command -v proj >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
  (DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends proj-bin >/dev/null 2>&1 ||
   { apt-get update >/dev/null 2>&1 &&
     DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends proj-bin >/dev/null 2>&1; }) ||
    echo "proj-bin could not be installed; the proj pair is skipped"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target mapconv xyzconv postconv minimal_mapconv minimal_xyzconv minimal_postconv \
  baseline_xyz baseline_post text_jobs_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/text_jobs_bench" "${1:-1000000}" "${2:-9}" "$work"
