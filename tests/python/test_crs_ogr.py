"""mapconv's outputs placed by GDAL's own tools and QGIS with no coordinate system typed: ogr2ogr
takes the .prj beside each output into a GeoPackage, QGIS opens each output with it, and back
at longitude and latitude every station lands within the accuracy report's figure, for every
projection kind."""
import csv
import io
import os
import shutil
import subprocess
import sys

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


QGIS_PLACE = """
import sys
from qgis.core import QgsApplication, QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsProject, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
for path, geographic in zip(sys.argv[1::2], sys.argv[2::2]):
    layer = QgsVectorLayer(path, "stations", "ogr")
    assert layer.isValid() and layer.crs().isValid(), path
    to_degrees = QgsCoordinateTransform(layer.crs(), QgsCoordinateReferenceSystem.fromWkt(geographic),
                                        QgsProject.instance())
    assert to_degrees.isValid(), path
    for f in layer.getFeatures():
        p = to_degrees.transform(f.geometry().asPoint())
        print(path, repr(p.x()), repr(p.y()))
    del to_degrees, layer
app.exitQgis()
"""


def test_qgis_places_every_kind_by_its_prj_alone(work, run_program, source_dir, tmp_path):
    """QGIS opens each output through the plugin with its coordinate system and takes its
    stations back to longitude and latitude within the accuracy report's figures."""
    if not (shutil.which("qgis_process.bin") or shutil.which("qgis_process")):
        pytest.skip("QGIS (qgis_process.bin) is not installed")
    pytest.importorskip("qgis.core")
    outputs, arguments = {}, []
    for n, (label, settings) in enumerate(RUNS):
        output = f"out{n}." + ("pst" if settings["jrec"] == 2 else "xyz")
        assert run_mapconv(run_program, work, settings, output).returncode == 0
        outputs[output] = settings
        srs = osr.SpatialReference()
        srs.SetFromUserInput((work / f"out{n}.prj").read_text())
        arguments += [output, srs.CloneGeogCS().ExportToWkt()]
    home = tmp_path / "home"
    home.mkdir(mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(home), XDG_RUNTIME_DIR=str(home))
    run = subprocess.run([sys.executable, "-c", QGIS_PLACE, *arguments], cwd=work, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    placed = {}
    for line in run.stdout.splitlines():
        name, x, y = line.split()
        placed.setdefault(name, []).append((float(x), float(y)))
    rows = report_rows(source_dir)
    for output, settings in outputs.items():
        lon, lat = stations_as_read(work, settings)
        assert len(placed[output]) == len(lon), output
        cm = settings["cm"] * (1 if settings.get("ieast", 0) else -1)
        for (lon1, lat1), lon0, lat0 in zip(placed[output], lon, lat):
            metres = np.hypot((lon1 - lon0) * np.cos(np.radians(lat0)), lat1 - lat0) * 111320.0
            assert metres <= tolerance(rows, settings["iproj"], lat0, lon0 - cm), (output, lon0, lat0, metres)
