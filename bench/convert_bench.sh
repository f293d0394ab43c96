#!/bin/sh
# Builds the converters, their plain baselines and the bench drivers in Release, generates a
# point file of 5,000,000 points and a post file of 2,000,000 40-byte records (and a tenth of
# each, to show that peak memory does not grow with the input), runs each converter side by
# side with its baseline, and reports the time ratios and peak memory.
# Usage: bench/convert_bench.sh [build directory] [repeats]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
repeats=${2:-3}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target xyzconv postconv baseline_xyz baseline_post xyzconv_bench postconv_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for points in 500000 5000000; do
  "$build/bench/xyzconv_bench" "$points" "$work" "$repeats"
done
rm -f "$work"/*
for records in 200000 2000000; do
  "$build/bench/postconv_bench" "$records" "$work" "$repeats"
done
