#!/usr/bin/env bash
# Builds mapconv and its benchmark, installs the proj tool for the side-by-side run when it is
# missing (the pair is skipped when it cannot be had), and runs the benchmark.
#   bash bench/mapconv_bench.sh [stations]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
if ! command -v proj >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    (DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends proj-bin >/dev/null 2>&1 ||
     { apt-get update >/dev/null 2>&1 &&
       DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends proj-bin >/dev/null 2>&1; }) ||
      echo "proj-bin could not be installed; the proj pair is skipped"
  fi
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target mapconv mapconv_bench >/dev/null
"$build/bench/mapconv_bench" "$@"
