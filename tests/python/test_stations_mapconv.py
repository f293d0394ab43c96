"""mapconv's stations placed by GDAL with no coordinate system typed: each example command file
run to a post file, whose .prj the station driver reads, and ogr2ogr -t_srs EPSG:4267 takes
every station back to the longitude and latitude it was read with, within the accuracy
report's figure for its projection kind."""
import csv
import io
import math
import re
import struct
import subprocess

import pytest

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
gdal.UseExceptions()

# The example command files that project stations, by their input files.
COMMANDS = ["polyconic.cmd", "tmzone.cmd", "mercator.cmd", "lambert.cmd", "albers5.cmd", "albers6.cmd",
            "albers7.cmd", "polarstereo.cmd", "tmsphere.cmd"]


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def stations_read(folder, settings):
    """Longitude (west negative, as the runs have ieast 0) and latitude of each input station,
    as the run reads them into 32-bit reals."""
    name, kind = settings["ifile"], int(settings["irec"])
    if kind in (1, 2):
        ds = gdal.OpenEx(str(folder / name), gdal.OF_VECTOR)
        points = [f.GetGeometryRef().GetPoint_2D() for f in ds.GetLayer(0)]
    else:
        points = []
        for line in (folder / name).read_text().splitlines():
            if kind == 5:
                d = [f32(float(line[8 + 5 * k:13 + 5 * k])) for k in range(4)]
                minute = f32(0.01666667)
                points.append((abs(d[2]) + d[3] * minute, d[0] + d[1] * minute))
            elif kind == 4:
                points.append((f32(float(line[8:18])), f32(float(line[18:28]))))
            else:
                points.append((f32(float(line[0:10])), f32(float(line[10:20]))))
    return [(-abs(lon), lat) for lon, lat in points]


def report_figures(source_dir):
    """The largest difference through the program (m) of each projection kind in the accuracy
    report, over the regions a station of the examples can lie in (the polyconic's far east,
    beyond 90 degrees of E, is none of them)."""
    figures = {}
    for line in (source_dir / "docs" / "accuracy.md").read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 9 or not re.match(r"\d ", cells[0]) or "beyond" in cells[1]:
            continue
        kind = int(cells[0][0])
        figures[kind] = max(figures.get(kind, 0.0), float(cells[6]))
    assert sorted(figures) == list(range(1, 10))
    return figures


@pytest.mark.parametrize("command", COMMANDS)
def test_mapconv_stations_come_back_through_their_prj(work, run_program, source_dir, command):
    text = (work / command).read_text()
    settings = dict(re.findall(r"(\w+)=('[^']*'|[^,\s]+)", text))
    settings = {k: v.strip("'") for k, v in settings.items()}
    text = re.sub(r"ofile='[^']*'", "ofile='placed.pst'", re.sub(r"jrec=\d", "jrec=2", text))
    text = re.sub(r"janom=\d+,?", "", text)  # a post file takes every value
    (work / "placed.cmd").write_text(text)
    run = run_program("mapconv", ["placed.cmd"], cwd=work)
    assert run.returncode == 0, run.stdout + run.stderr
    assert (work / "placed.prj").exists()

    # NAD27, or for the sphere of kind 9, which PROJ does not take for the earth's, its own
    # longitude and latitude.
    target = "EPSG:4267"
    if settings["iproj"] == "9":
        srs = osr.SpatialReference()
        srs.SetFromUserInput((work / "placed.prj").read_text())
        target = srs.CloneGeogCS().ExportToWkt()
    out = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", "-t_srs", target, "-lco", "GEOMETRY=AS_XY",
                          str(work / "placed.pst")], capture_output=True, text=True, check=True)
    assert out.stderr == ""
    placed = [(float(r["X"]), float(r["Y"])) for r in csv.DictReader(io.StringIO(out.stdout))]
    read = stations_read(work, settings)
    assert len(placed) == len(read) > 0
    allowed = report_figures(source_dir)[int(settings["iproj"])]
    for (lon, lat), (lon0, lat0) in zip(placed, read):
        metres = math.hypot((lon - lon0) * math.cos(math.radians(lat0)), lat - lat0) * 111320.0
        assert metres <= allowed, f"{command}: the station at {lon0}, {lat0} lands {metres:.2f} m away"
