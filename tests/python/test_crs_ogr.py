"""mapconv's outputs placed by GDAL's own tools with no coordinate system typed: ogr2ogr takes
the .prj beside each output into a GeoPackage, and from there back to longitude and latitude
every station lands within the accuracy report's figure, for every projection kind."""
import csv
import io
import subprocess

import numpy as np
import pytest

from test_crs_sidecar import RUNS, report_rows, run_mapconv, stations_as_read, tolerance

osr = pytest.importorskip("osgeo.osr")
osr.UseExceptions()


@pytest.mark.parametrize("label,settings", RUNS, ids=[r[0] for r in RUNS])
def test_ogr2ogr_places_every_kind_by_its_prj_alone(label, settings, work, run_program, source_dir):
    output = "out.pst" if settings["jrec"] == 2 else "out.xyz"
    assert run_mapconv(run_program, work, settings, output).returncode == 0
    subprocess.run(["ogr2ogr", "-f", "GPKG", "placed.gpkg", output], cwd=work, check=True,
                   capture_output=True)
    srs = osr.SpatialReference()
    srs.SetFromUserInput((work / "out.prj").read_text())
    geographic = srs.CloneGeogCS().ExportToWkt()
    run = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", "-t_srs", geographic, "-lco", "GEOMETRY=AS_XY",
                          "placed.gpkg"], cwd=work, check=True, capture_output=True, text=True)
    placed = list(csv.DictReader(io.StringIO(run.stdout)))
    lon, lat = stations_as_read(work, settings)
    assert len(placed) == len(lon)
    rows = report_rows(source_dir)
    cm = settings["cm"] * (1 if settings.get("ieast", 0) else -1)
    for p, lon0, lat0 in zip(placed, lon, lat):
        lon1, lat1 = float(p["X"]), float(p["Y"])
        metres = np.hypot((lon1 - lon0) * np.cos(np.radians(lat0)), lat1 - lat0) * 111320.0
        assert metres <= tolerance(rows, settings["iproj"], lat0, lon0 - cm), (label, lon0, lat0, metres)
