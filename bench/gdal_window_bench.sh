#!/bin/sh
# Builds gridwin, the GDAL plugin, the grid generator and the bench driver in Release, generates
# the benchmark grid of 4000 columns by 20000 rows (320 MB) under /tmp, and cuts rows 18001 to
# 20000, columns 1001 to 3000 out of it with gdal_translate through the plugin and with gridwin,
# side by side (gdal_window_bench.cpp).
# Usage: bench/gdal_window_bench.sh [build directory] [repeats]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
repeats=${2:-3}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF -DSUITE_GDAL=ON >/dev/null
cmake --build "$build" -j4 --target gridwin gridgen gdal_StdGrid gdal_window_bench >/dev/null
work=$(mktemp -d /tmp/gdal-window-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/gridgen" 4000 20000 "$work/grid.grd"
cp "$src/examples/grid.grd" "$work/small.grd"
"$build/bench/gdal_window_bench" "$work" "$build/gdal" 18001 20000 1001 3000 "$repeats"
