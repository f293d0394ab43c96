#!/usr/bin/env bash
# Rebuilds the binary sample files (points.bin, posts.bin, grid.grd, gridcc.grd) from their text
# sources in this directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target make_samples -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$root/build/examples/make_samples" "$here"
ls -l "$here"/points.bin "$here"/posts.bin "$here"/grid.grd "$here"/gridcc.grd
