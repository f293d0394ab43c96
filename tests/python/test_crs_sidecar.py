"""mapconv's binary outputs carry their coordinate system in a .prj sidecar: GDAL's osr reads
the WKT of every projection kind, and the example stations projected by mapconv and taken back
to longitude and latitude through that WKT land where they were, within the accuracy report's
figures for the projection and region. The sidecar is written whole, only beside a file, and
its failures leave the run and its output as they were."""
import os
import pathlib
import re
import shutil
import sys
import threading

import numpy as np
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parents[2] / "python"))
from stationsuite import read_stations  # noqa: E402

osr = pytest.importorskip("osgeo.osr")
osr.UseExceptions()
try:
    import pyproj
except ImportError:  # pyproj is checked where it is installed
    pyproj = None

COLORADO = dict(ifile="stations.txt", irec=4, ifmt="(a8,2f10.4,f10.2)", jrec=2)
ALASKA = dict(ifile="alaska.txt", irec=5, ifmt="(a8,4f5.0,f10.1)", jrec=2)
CENTRAL = dict(ifile="central.txt", irec=3, ifmt="(3f10.4)", jrec=1)
# Antarctic points, east longitudes, for the southern aspect of the polar stereographic.
SOUTH_TEXT = "".join(f"{lon:10.4f}{lat:10.4f}{z:10.2f}\n" for lon, lat, z in
                     [(10.5, -62.5, 1.0), (45.25, -70.25, 2.0), (100.0, -80.0, 3.0), (170.75, -89.0, 4.0),
                      (-60.0, -65.5, 5.0)])
SOUTH = dict(ifile="south.txt", irec=3, ifmt="(3f10.4)", jrec=1, ieast=1)

# One run per projection kind, on the examples' stations of the kind's region; some with the
# east hemisphere, metres or another unit, and a Lambert whose parallels fall back to 33 and 45.
RUNS = [
    ("polyconic", dict(COLORADO, iproj=1, cm=105, baslat=37)),
    ("polyconic east, 100 m", dict(COLORADO, iproj=1, cm=105, baslat=37, ieast=1, sca=0.01)),
    ("tmzone in metres", dict(COLORADO, iproj=2, cm=105, baslat=39, sca=1)),
    ("mercator", dict(CENTRAL, iproj=3, cm=88, baslat=8)),
    ("lambert", dict(COLORADO, iproj=4, cm=105, baslat=37, phi1=33, phi2=45)),
    ("lambert fallback", dict(COLORADO, iproj=4, cm=105, baslat=37, phi1=40, phi2=40)),
    ("albers 5", dict(COLORADO, iproj=5, cm=96, baslat=23)),
    ("albers 6", dict(ALASKA, iproj=6, cm=150, baslat=50)),
    ("albers 7", dict(CENTRAL, iproj=7, cm=88, baslat=8)),
    ("polar stereographic", dict(ALASKA, iproj=8, cm=150, baslat=60)),
    ("polar stereographic south", dict(SOUTH, iproj=8, cm=40, baslat=-70)),
    ("tmsphere", dict(CENTRAL, iproj=9, cm=88, baslat=8)),
]


def command_file(folder, name, settings, ofile):
    items = [f"ofile='{ofile}'"]
    for key, value in settings.items():
        items.append(f"{key}='{value}'" if key in ("ifile", "ifmt", "ofmt") else f"{key}={value}")
    (folder / name).write_text("&kolvat\n" + "".join(f" {i}\n" for i in items) + "$end\n")


def run_mapconv(run_program, folder, settings, ofile="out.pst", name="run.cmd"):
    if settings.get("ifile") == "south.txt":
        (folder / "south.txt").write_text(SOUTH_TEXT)
    command_file(folder, name, settings, ofile)
    return run_program("mapconv", [name], cwd=folder)


def stations_as_read(folder, settings):
    """Longitude and latitude of each input station as the run holds them (32-bit reals, the
    longitude signed by ieast)."""
    f32 = np.float32
    lon, lat = [], []
    for line in (folder / settings["ifile"]).read_text().splitlines():
        if settings["irec"] == 5:
            fields = [f32(line[8 + 5 * k:13 + 5 * k]) for k in range(4)]
            lat.append(fields[0] + fields[1] * f32(0.01666667))
            lon.append(abs(fields[2]) + fields[3] * f32(0.01666667))
        elif settings["irec"] == 4:
            lon.append(f32(line[8:18]))
            lat.append(f32(line[18:28]))
        else:
            lon.append(f32(line[0:10]))
            lat.append(f32(line[10:20]))
    sign = 1.0 if settings.get("ieast", 0) else -1.0
    return np.abs(np.array(lon, np.float32)).astype(np.float64) * sign, np.array(lat, np.float32).astype(np.float64)


def report_rows(source_dir):
    """The accuracy report's rows: kind, latitude range, range of |longitude difference|, and
    the largest difference through the program (m)."""
    rows = []
    for line in (source_dir / "docs" / "accuracy.md").read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 9 or not re.match(r"\d ", cells[0]):
            continue
        lat, dlon = [re.sub(r"\(.*\)", "", p).strip() for p in cells[1].split(",")[:2]]

        def span(text, symmetric):
            numbers = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", text)]
            if text.startswith("±"):
                return (-numbers[0], numbers[0]) if symmetric else (0.0, numbers[0])
            return numbers[0], numbers[1]

        rows.append((int(cells[0][0]), span(lat, True), span(dlon, False), float(cells[6])))
    assert len(rows) > 15
    return rows


def tolerance(rows, kind, lat, dlon):
    """The report's figure for a point: the smallest program maximum of a region holding it."""
    figures = [m for k, (a, b), (c, d), m in rows
               if k == kind and a <= lat <= b and c <= abs(dlon) <= d]
    assert figures, f"no region of the accuracy report holds latitude {lat}, longitude difference {dlon}"
    return min(figures)


@pytest.mark.parametrize("label,settings", RUNS, ids=[r[0] for r in RUNS])
def test_every_kind_goes_back_to_its_stations_through_its_prj(label, settings, work, run_program,
                                                                source_dir):
    run = run_mapconv(run_program, work, settings, "out.pst" if settings["jrec"] == 2 else "out.xyz")
    assert run.returncode == 0, run.stdout + run.stderr
    prj = work / "out.prj"
    wkt = prj.read_text()
    assert wkt.count("\n") == 1 and wkt.startswith("PROJCS[")
    srs = osr.SpatialReference()
    srs.SetFromUserInput(wkt)
    assert srs.IsProjected()
    if settings["iproj"] == 4:
        assert (srs.GetProjParm("standard_parallel_1"), srs.GetProjParm("standard_parallel_2")) == (33, 45)
    geo = srs.CloneGeogCS()
    for s in (srs, geo):
        s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    back = osr.CoordinateTransformation(srs, geo)
    # pyproj (rioxarray's and geopandas' reader) takes the same WKT to the same places.
    other = None
    if pyproj is not None:
        crs = pyproj.CRS.from_wkt(wkt)
        assert crs.is_projected
        other = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)

    out = read_stations(work / ("out.pst" if settings["jrec"] == 2 else "out.xyz"))
    lon, lat = stations_as_read(work, settings)
    assert len(out["X"]) == len(lon)
    rows = report_rows(source_dir)
    cm = settings["cm"] * (1 if settings.get("ieast", 0) else -1)
    for x, y, lon0, lat0 in zip(out["X"], out["Y"], lon, lat):
        lon1, lat1, _ = back.TransformPoint(float(x), float(y))
        if other is not None:
            assert np.allclose(other.transform(float(x), float(y)), (lon1, lat1), rtol=0, atol=1e-9)
        metres = np.hypot((lon1 - lon0) * np.cos(np.radians(lat0)), lat1 - lat0) * 111320.0
        allowed = tolerance(rows, settings["iproj"], lat0, lon0 - cm)
        assert metres <= allowed, f"{label}: station at {lon0}, {lat0} comes back {metres:.2f} m away " \
                                  f"(the report allows {allowed} m)"


def test_only_binary_outputs_to_files_get_a_sidecar(work, run_program):
    text = dict(COLORADO, jrec=4, ofmt="(a8,2f10.3,f10.2)", iproj=1, cm=105, baslat=37)
    assert run_mapconv(run_program, work, text, "out.txt").returncode == 0
    assert not (work / "out.prj").exists()

    # A pipe takes the records; nothing is written beside it.
    fifo = work / "pipe.pst"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    run = run_mapconv(run_program, work, dict(COLORADO, iproj=1, cm=105, baslat=37), "pipe.pst")
    reader.join(60)
    assert run.returncode == 0, run.stderr
    assert len(got[0]) == 1 + 6 * 42 + 1
    assert not (work / "pipe.prj").exists()


def test_a_sidecar_replaces_the_older_one_and_changes_nothing_else(work, run_program):
    settings = dict(COLORADO, iproj=1, cm=105, baslat=37)
    first = run_mapconv(run_program, work, settings)
    output = (work / "out.pst").read_bytes()
    (work / "out.prj").write_text("an older run's coordinate system, longer than the new one " * 40)
    again = run_mapconv(run_program, work, dict(settings, cm=100))
    assert again.stdout == first.stdout == \
        "enter command filename or 'help':\n     6 stations output from      6 input\nStop - Program terminated.\n"
    assert "PARAMETER[\"central_meridian\",-100]" in (work / "out.prj").read_text()
    assert not list(work.glob("*~"))
    # A scale of zero has no coordinate system: the older sidecar would mislead, so it goes.
    assert run_mapconv(run_program, work, dict(settings, sca=0)).returncode == 0
    assert not (work / "out.prj").exists()
    assert run_mapconv(run_program, work, settings).returncode == 0
    assert (work / "out.pst").read_bytes() == output


def test_a_sidecar_that_cannot_be_written_is_told_and_the_run_goes_on(work, run_program):
    settings = dict(COLORADO, iproj=1, cm=105, baslat=37)
    assert run_mapconv(run_program, work, settings).returncode == 0
    output = (work / "out.pst").read_bytes()
    (work / "out.pst").unlink()
    (work / "out.prj").unlink()
    (work / "out.prj" / "inside").mkdir(parents=True)
    run = run_mapconv(run_program, work, settings)
    assert run.returncode == 0
    assert run.stdout.splitlines()[1].startswith("coordinate system not written: out.prj (")
    assert run.stdout.splitlines()[2:] == ["     6 stations output from      6 input", "Stop - Program terminated."]
    assert (work / "out.pst").read_bytes() == output
    assert (work / "out.prj" / "inside").is_dir()


def test_a_sidecar_never_overwrites_the_runs_input_or_command_file(work, run_program):
    shutil.copy(work / "posts.bin", work / "in.prj")
    before = (work / "in.prj").read_bytes()
    run = run_mapconv(run_program, work, dict(ifile="in.prj", irec=2, jrec=2, iproj=2, cm=105), "in.pst")
    assert run.returncode == 0, run.stderr
    assert (work / "in.prj").read_bytes() == before
    run = run_mapconv(run_program, work, dict(COLORADO, iproj=1, cm=105), "cmd.pst", name="cmd.prj")
    assert run.returncode == 0
    assert (work / "cmd.prj").read_text().startswith("&kolvat")
