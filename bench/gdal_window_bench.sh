#!/bin/sh
# Builds gridwin, the GDAL plugin, the grid generator and the bench driver in Release, and times
# (gdal_window_bench.cpp):
# - rows 18001 to 20000, columns 1001 to 3000 cut out of a grid of 4000 columns by 20000 rows
#   (320 MB) with gdal_translate through the plugin and with gridwin, side by side;
# - gdalinfo and a 10 x 10 window of two tall grids, 100 x 1,000,000 (400 MB) and 20000 x 54000
#   (4.3 GB), against the same node values as a raw ENVI band, warm and cold.
# The grids are made under /tmp (about 9.5 GB at once) and removed at the end.
# Usage: bench/gdal_window_bench.sh [build directory] [repeats]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
repeats=${2:-7}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF -DSUITE_GDAL=ON >/dev/null
cmake --build "$build" -j4 --target gridwin gridgen gdal_StdGrid gdal_window_bench >/dev/null
work=$(mktemp -d /tmp/gdal-window-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/gridgen" 4000 20000 "$work/grid.grd"
cp "$src/examples/grid.grd" "$work/small.grd"
"$build/bench/gdal_window_bench" "$work" "$build/gdal" 18001 20000 1001 3000 3
rm -f "$work/grid.grd"
"$build/bench/gridgen" 100 1000000 "$work/tall.grd" "$work/tall.bin"
"$build/bench/gdal_window_bench" --raw "$work" "$build/gdal" tall.grd tall.bin 45 500000 "$repeats"
rm -f "$work/tall.grd" "$work/tall.bin"
"$build/bench/gridgen" 20000 54000 "$work/wide.grd" "$work/wide.bin"
"$build/bench/gdal_window_bench" --raw "$work" "$build/gdal" wide.grd wide.bin 10000 27000 "$repeats"
