#!/bin/sh
# Builds gridwin, the grid generator and the bench driver in Release, generates standard grids
# of 4000 columns by 4000 and by 20000 rows (64 MB and 320 MB) under /tmp, and cuts a window of
# 2000 x 2000 from the last rows (rows nrow-1999 to nrow, columns 1001 to 3000), so that nearly
# every row must be read. Each cut runs side by side with `cat` of the grid to /dev/null and,
# where it can be installed, gdal_translate -srcwin on the same values as a raw float32 band.
# Peak memory at the two sizes shows that it does not grow with the number of rows.
# Usage: bench/gridwin_bench.sh [build directory] [repeats]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
repeats=${2:-3}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target gridwin gridgen gridwin_bench >/dev/null
if ! command -v gdal_translate >/dev/null 2>&1; then
  apt-get install -y gdal-bin >/dev/null 2>&1 || echo "gdal-bin could not be installed: comparing with cat only"
fi
band=""
command -v gdal_translate >/dev/null 2>&1 && band=yes
work=$(mktemp -d /tmp/gridwin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
for nrow in 4000 20000; do
  rm -f "$work"/*
  if [ -n "$band" ]; then
    "$build/bench/gridgen" 4000 "$nrow" "$work/grid.grd" "$work/band.bin"
  else
    "$build/bench/gridgen" 4000 "$nrow" "$work/grid.grd"
  fi
  "$build/bench/gridwin_bench" "$work" $((nrow - 1999)) "$nrow" 1001 3000 "$repeats"
done
