#!/usr/bin/env bash
# Builds the programs, their minimal programs, the snprintf baselines and the text jobs driver in
# Release, installs the proj tool for the mapconv pair when it is missing (the pair is skipped
# when it cannot be had), and runs the side-by-side benchmark: each job at 10^6 and at 10^7
# records (or the counts given), ours on 1, 2 and 4 of the cores given.
#   bash bench/text_jobs_bench.sh [rounds] [cores] [records...]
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
rounds=${1:-7}
cores=${2:-0-3}
shift $(($# < 2 ? $# : 2))
for records in "${@:-1000000 10000000}"; do
  for n in $records; do
    "$build/bench/text_jobs_bench" "$n" "$rounds" "$work" "$cores"
  done
done
