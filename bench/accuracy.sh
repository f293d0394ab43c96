#!/usr/bin/env bash
# Accuracy report: compares every built-in projection of mapconv with the rigorous formulas of
# the PROJ command-line tool `proj` over its domain, on a grid of points, and prints a Markdown
# report (the table of maximum and RMS position differences in metres per projection and region).
#
#   bash bench/accuracy.sh                    # report on standard output
#   bash bench/accuracy.sh docs/accuracy.md   # report written to that file
#
# The suite's values come from bench/accuracy_points, which calls the projection routines of
# mapconv_core in double precision (metres, before scaling and before the 32-bit rounding of the
# program's results). PROJ (Debian package proj-bin) is installed when missing and the script may
# do so; without it the report is skipped and the script ends with status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="${1:-}"

if ! command -v proj >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "accuracy: installing proj-bin" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends proj-bin >/dev/null 2>&1 || true
  fi
fi
if ! command -v proj >/dev/null 2>&1; then
  echo "accuracy: proj (package proj-bin) is not available; report skipped" >&2
  exit 0
fi

build="$root/build-accuracy"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON -DSUITE_TESTS=OFF >/dev/null
cmake --build "$build" --target accuracy_points mapconv -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
points="$build/bench/accuracy_points"
mapconv="$build/bin/mapconv"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# stats NAME REGION: reads "lat dlam dx dy" lines and prints "points | max | RMS | largest at".
stats() {
  awk -v name="$1" -v region="$2" '
    { d = sqrt($3 * $3 + $4 * $4); n++; sum += d * d
      if (d > max) { max = d; at = sprintf("%.4g, %.4g", $1, $2) } }
    END {
      if (n == 0) { printf "accuracy: %s %s: no points\n", name, region > "/dev/stderr"; exit 1 }
      fmt = (max < 10) ? "%.3f" : "%.1f"
      printf "%d | " fmt " | " fmt " | %s", n, max, sqrt(sum / n), at
    }'
}

# The central meridian of the runs through the program: the longitudes a user holds are far
# from zero, so that their 32-bit rounding is what it is in practice.
cm=105

# row NAME REGION KIND LAT0 LAT1 DLAT DLAM0 DLAM1 DDLAM REFLAT PROJARGS...
# REFLAT "-" compares the coordinates as they are; a latitude compares coordinates relative to
# each one's own value at (REFLAT, central meridian), which removes the different origins of
# the cones (the apex here, the latitude of origin in PROJ).
#
# The routine's figures use the grid's points in double precision. The program's figures come
# from a run of mapconv over the same grid with each point moved by a fraction of a step to
# six-decimal coordinates that a 32-bit real does not hold exactly, at longitudes cm + dlam:
# text input (kind 3) read into 32-bit reals, x and y scaled by the default sca 0.001 and
# rounded to 32-bit reals, written bit for bit (Z editing) and scaled back to metres. Its base
# latitude is REFLAT (or 0, or the pole for the polar stereographic), so the program itself
# subtracts the base northing, as in a user's run.
row() {
  local name="$1" region="$2" kind="$3" lat0="$4" lat1="$5" dlat="$6" dl0="$7" dl1="$8" ddl="$9" ref="${10}"
  shift 10
  "$points" "$kind" "$lat0" "$lat1" "$dlat" "$dl0" "$dl1" "$ddl" > "$work/suite"
  awk '{print $1, $2}' "$work/suite" | proj "$@" +lon_0=0 -f %.4f > "$work/proj"
  local sref="0 0" pref="0 0"
  if [ "$ref" != "-" ]; then
    sref="$("$points" "$kind" "$ref" "$ref" 1 0 0 1 | awk '{print $3, $4}')"
    pref="$(echo "0 $ref" | proj "$@" +lon_0=0 -f %.4f | awk '{print $1, $2}')"
  fi
  local routine
  routine="$(paste -d' ' "$work/suite" "$work/proj" | awk -v sref="$sref" -v pref="$pref" '
    BEGIN { split(sref, s, " "); split(pref, p, " ") }
    $5 == "*" || $6 == "*" { next }
    { print $2, $1, ($3 - s[1]) - ($5 - p[1]), ($4 - s[2]) - ($6 - p[2]) }' | stats "$name" "$region")"

  local base="$ref"
  if [ "$ref" = "-" ]; then
    base=0
    if [ "$kind" = 8 ]; then base=$(awk -v a="$lat0" 'BEGIN { print (a < 0) ? -90 : 90 }'); fi
  fi
  awk -v lat0="$lat0" -v lat1="$lat1" -v dlat="$dlat" -v dl0="$dl0" -v dl1="$dl1" -v ddl="$ddl" -v cm="$cm" '
    function clip(v, a, b) { return v < a ? a : (v > b ? b : v) }
    { i++
      lat = clip($2 + dlat * ((i * 37 % 101) / 101 - 0.5) / 2, lat0, lat1)
      dlam = clip($1 + ddl * ((i * 61 % 103) / 103 - 0.5) / 2, dl0, dl1)
      # Longitudes are read without their sign: one west of 0 is given east of 180 instead.
      lon = cm + dlam; if (lon < 0) lon += 360
      printf "%15.6f%15.6f%15.6f\n", lon, lat, 0 }' "$work/suite" > "$work/in.txt"
  printf "&kolvat ifile='in.txt', ofile='out.txt', irec=3, jrec=3, ifmt='(3f15.6)'\n ofmt='(3z9)', iproj=%s, ieast=1, cm=%s, baslat=%s, sca=0.001 &end\n" \
    "$kind" "$cm" "$base" > "$work/run.cmd"
  (cd "$work" && printf 'run.cmd\n' | "$mapconv" >/dev/null)
  awk '{ print $1, $2 }' "$work/in.txt" | proj "$@" +lon_0="$cm" -f %.4f > "$work/proj_in"
  local pbase
  pbase="$(echo "$cm $base" | proj "$@" +lon_0="$cm" -f %.4f | awk '{print $1, $2}')"
  [ "$(wc -l < "$work/out.txt")" = "$(wc -l < "$work/in.txt")" ] ||
    { echo "accuracy: $name $region: the program dropped stations" >&2; exit 1; }
  local program
  program="$(tr -d '\r' < "$work/out.txt" | paste -d' ' "$work/in.txt" - "$work/proj_in" | awk -v pbase="$pbase" -v cm="$cm" '
    # The value of a 32-bit real from its eight hexadecimal digits.
    function single(h,   i, v, e, m, sign) {
      v = 0
      for (i = 1; i <= 8; i++) v = v * 16 + index("0123456789ABCDEF", substr(h, i, 1)) - 1
      sign = 1; if (v >= 2147483648) { sign = -1; v -= 2147483648 }
      e = int(v / 8388608); m = v - e * 8388608
      if (e == 0) return sign * m * 2 ^ -149
      return sign * (1 + m / 8388608) * 2 ^ (e - 127)
    }
    BEGIN { split(pbase, b, " ") }
    $5 == "*" || $6 == "*" { next }
    { x = single(substr($4, 2, 8)) * 1000; y = single(substr($4, 11, 8)) * 1000
      dlam = $1 - cm; if (dlam > 180) dlam -= 360
      print $2, dlam, x - ($5 - b[1]), y - ($6 - b[2]) }' | stats "$name" "$region")"
  echo "| $name | $region | $routine | $(echo "$program" | cut -d'|' -f2-) |"
}

table() {
  echo "| Projection | Region (latitude, longitude difference from the central meridian) | Points | Routine: max (m) | RMS (m) | Largest at (lat, Δλ) | Program: max (m) | RMS (m) | Largest at (lat, Δλ) |"
  echo "|---|---|---|---|---|---|---|---|---|"
  local poly="+proj=poly +ellps=clrk66"
  row "1 polyconic" "0° to 70°, ±10°" 1 0 70 1 -10 10 0.5 - $poly
  row "1 polyconic" "±89°, ±90° (E below 90°)" 1 -89 89 1 -90 90 2 - $poly
  row "1 polyconic" "60° to 89°, 120° to 179° (E beyond 90°)" 1 60 89 1 120 179 1 - $poly
  local tm="+proj=tmerc +k_0=0.9996 +ellps=clrk66"
  row "2 transverse Mercator zone" "0° to 60°, ±1.5°" 2 0 60 1 -1.5 1.5 0.25 - $tm
  row "2 transverse Mercator zone" "±80°, ±3.5° (the whole zone)" 2 -80 80 1 -3.5 3.5 0.25 - $tm
  local merc="+proj=merc +a=6378206 +b=6356584"
  row "3 Mercator" "0° to 30°, ±30°" 3 0 30 1 -30 30 5 - $merc
  row "3 Mercator" "30° to 60°, ±30°" 3 30 60 1 -30 30 5 - $merc
  row "3 Mercator" "60° to 85°, ±30°" 3 60 85 1 -30 30 5 - $merc
  local lcc="+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +ellps=clrk66"
  row "4 Lambert 33°/45°, relative to 39°" "33° to 45°, ±15°" 4 33 45 1 -15 15 1 39 $lcc
  row "4 Lambert 33°/45°, relative to 39°" "20° to 60°, ±30°" 4 20 60 1 -30 30 2 39 $lcc
  local aea5="+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=37.5 +ellps=clrk66"
  row "5 Albers 29.5°/45.5°, relative to 37.5°" "25° to 50°, ±30°" 5 25 50 1 -30 30 2 37.5 $aea5
  row "5 Albers 29.5°/45.5°, relative to 37.5°" "0° to 80°, ±60°" 5 0 80 2 -60 60 4 37.5 $aea5
  local aea6="+proj=aea +lat_1=55 +lat_2=65 +lat_0=60 +ellps=clrk66"
  row "6 Albers 55°/65°, relative to 60°" "50° to 70°, ±30°" 6 50 70 1 -30 30 2 60 $aea6
  row "6 Albers 55°/65°, relative to 60°" "30° to 85°, ±60°" 6 30 85 1 -60 60 4 60 $aea6
  local aea7="+proj=aea +lat_1=8 +lat_2=18 +lat_0=13 +ellps=clrk66"
  row "7 Albers 8°/18°, relative to 13°" "0° to 25°, ±30°" 7 0 25 1 -30 30 2 13 $aea7
  row "7 Albers 8°/18°, relative to 13°" "-30° to 60°, ±60°" 7 -30 60 2 -60 60 4 13 $aea7
  local stn="+proj=stere +lat_0=90 +lat_ts=90 +ellps=GRS67"
  local sts="+proj=stere +lat_0=-90 +lat_ts=-90 +ellps=GRS67"
  row "8 polar stereographic, north" "60° to 90°, ±180°" 8 60 90 1 -180 180 10 - $stn
  row "8 polar stereographic, north" "0° to 60°, ±180°" 8 0 60 1 -180 180 10 - $stn
  row "8 polar stereographic, south" "-90° to -60°, ±180°" 8 -90 -60 1 -180 180 10 - $sts
  local tms="+proj=tmerc +R=5899734.904 +k_0=1"
  row "9 spherical transverse Mercator" "±80°, ±10°" 9 -80 80 1 -10 10 0.5 - $tms
  row "9 spherical transverse Mercator" "±80°, ±60°" 9 -80 80 2 -60 60 2 - $tms
}

report() {
  cat <<'TEXT'
# Accuracy of the built-in projections

How far `mapconv`'s projections are from the rigorous formulas of the same projections, in
metres on the ground, over a grid of points of each region. The difference at a point is the
distance between the two positions, √(Δx² + Δy²); the table gives its maximum and its root mean
square over the region. The table is made by `bash bench/accuracy.sh docs/accuracy.md`.

**What is compared.** Two figures per region. *Routine*: the projection routines in double
precision, in metres, before `sca` and before the program rounds x and y to 32-bit reals: what
the projection itself costs. *Program*: what a user sees through a run of `mapconv` over the
same region: the points moved by a fraction of a grid step to six-decimal coordinates at
longitudes 105° + Δλ (so that their 32-bit rounding is that of real data far from longitude
0), read from a text file (record kind 3) into 32-bit reals, projected, scaled by the default
`sca` 0.001, rounded to 32-bit reals and written bit for bit, with the base latitude set so that
the program subtracts the base northing itself. Both are compared with `proj` (PROJ 9) at the
same coordinates, with these parameters:

| Kind | PROJ parameters |
|---|---|
| 1 polyconic | `+proj=poly +ellps=clrk66` |
| 2 transverse Mercator zone | `+proj=tmerc +k_0=0.9996 +ellps=clrk66` |
| 3 Mercator | `+proj=merc +a=6378206 +b=6356584` (the rounded Clarke 1866 figure that kind 3 uses) |
| 4 Lambert conformal conic | `+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +ellps=clrk66` (the default `phi1`, `phi2`) |
| 5, 6, 7 Albers | `+proj=aea +lat_1 +lat_2` of each built-in pair, `+lat_0` between them, `+ellps=clrk66` |
| 8 polar stereographic | `+proj=stere +lat_0=90 +lat_ts=90 +ellps=GRS67` (`+lat_0=-90 +lat_ts=-90` for southern points) |
| 9 spherical transverse Mercator | `+proj=tmerc +R=5899734.904 +k_0=1` |

The routine's grid points have whole or half degrees, values that a 32-bit latitude or
longitude holds exactly, so its figures measure the projection and not the rounding of the
input. The longitude is the difference from the central meridian (PROJ's `+lon_0`).

**Origins.** The cylindrical and polyconic kinds (1, 2, 3, 9) and PROJ both measure y from the
equator and x from the central meridian, and the polar stereographic both from the pole; they
are compared as they are. The conic kinds (4 to 7) measure from the apex of the cone, PROJ from
its latitude of origin; for them each one's own value at a reference point on the central
meridian (the latitude named in the table) is subtracted first, so the table compares positions
relative to that point, which is what a run gives after subtracting its base northing.

TEXT
  table
  cat <<'TEXT'

**Reading the table.**

- Polyconic (kind 1): the claim holds. The fitted series stay within a decimetre of the closed
  formulas (6 cm at most) wherever the angle E = Δλ·sin φ stays below 90°, which covers every
  use near a central meridian. Beyond 90°, at high latitudes far from the central meridian, the
  fit of sin(√u)/√u breaks down: about 350 m at 89° and 179° from the central meridian, but
  not "some hundreds of metres" everywhere there: 3.5 km at 74° and 179°, where E is near 172°.
- Transverse Mercator zone (kind 2): the claim holds. Inside the zone (3.5° either side,
  latitudes up to 80°) the series are within a third of a metre of the rigorous transverse
  Mercator, within 2 cm in the inner 1.5°; the largest differences are at the zone's edge.
- Mercator (kind 3) and Lambert conformal conic (kind 4) use the geocentric latitude where the
  rigorous projections use the conformal latitude. The two latitudes agree to first order in e²
  and differ by a few thousandths of a degree, which costs tens of metres in y, growing with the
  latitude: that is the honest price of these two kinds. x of the Mercator is exact. The Lambert
  is compared relative to 39° north, so its differences grow with the distance from there.
- Albers (kinds 5 to 7): within a metre; the fitted series for the authalic latitude and the
  32-bit value of it on the first standard parallel cost a few decimetres.
- Polar stereographic (kind 8): the same closed formula, equal to the millimetre.
- Spherical transverse Mercator (kind 9): the same closed formula; the few centimetres at the
  equator are PROJ's own rounding there (it gives y = 0.088 m at latitude 0 and 7° from the
  central meridian, where the exact y is 0).
- Through the program (the last three columns) every kind adds up to about a metre and a half
  at most, a third to two thirds of a metre RMS, wherever the projection itself is better than
  that: the 32-bit input holds a longitude near 105° to about 4e-6° (up to 0.4 m on the
  equator, twice that beyond longitude 128°) and a latitude to half that; the 32-bit output in
  kilometres holds a y of 6000 to 9000 km to about 0.5 m (half a step of 2^-11 km). The polar
  stereographic, whose y from the pole reaches 12,700 km at the equator, shows up to 3.5 m
  there. Where the projection is the larger error (the Mercator and the Lambert, the polyconic
  beyond E = 90°) the program's figures are the routine's.
- So a comparison with PROJ through the program is within the routine's figure plus about
  1.5 m: the transverse Mercator zone within 1.3 m in its whole zone (0.7 m within 1.5°), the
  polyconic and the spherical transverse Mercator within 1.7 m, the Albers conics within
  1.5 m. With `sca` 1 the output in metres holds a y of 9,000,000 m to 1 m, so the output
  rounding alone reaches 0.5 m there too.
TEXT
}

if [ -n "$out" ]; then
  report > "$out"
  echo "accuracy: report written to $out" >&2
else
  report
fi
