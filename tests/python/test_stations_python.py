"""Station files in the tools GIS users read them with: geopandas and fiona (with the
registration the README gives) read, write and append to them byte for byte, with their
coordinate system and with longitudes positive west turned east positive; QGIS opens a station
layer without an error where it is installed, leaves the file as it was, and edits it in
place."""
import os
import shutil
import struct
import subprocess
import sys

import pytest

gdal = pytest.importorskip("osgeo.gdal")
fiona = pytest.importorskip("fiona")
gpd = pytest.importorskip("geopandas")

from stations import framed, post  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


@pytest.fixture(autouse=True)
def registered():
    """What the README says a script does once: fiona lists only the drivers it knows of."""
    fiona.supported_drivers["StationRec"] = "raw"
    yield
    del fiona.supported_drivers["StationRec"]


def test_fiona_refuses_the_driver_until_it_is_registered(examples_dir):
    del fiona.supported_drivers["StationRec"]
    try:
        with pytest.raises(fiona.errors.DriverError, match="unsupported driver: 'StationRec'"):
            gpd.read_file(examples_dir / "posts.bin")
    finally:
        fiona.supported_drivers["StationRec"] = "raw"


@pytest.mark.parametrize("name,columns", [("posts.bin", ["NAME", "V1", "V2", "V3", "V4", "V5", "V6", "geometry"]),
                                          ("points.bin", ["geometry"])])
def test_geopandas_reads_and_writes_station_files_byte_for_byte(examples_dir, tmp_path, name, columns):
    frame = gpd.read_file(examples_dir / name)
    assert list(frame.columns) == columns and len(frame) == 6
    frame.to_file(tmp_path / "back.bin", driver="StationRec", RECORDS="POINT" if name == "points.bin" else "POST")
    assert (tmp_path / "back.bin").read_bytes() == (examples_dir / name).read_bytes()
    frame.to_file(tmp_path / "back.bin", driver="StationRec", mode="a")
    once = (examples_dir / name).read_bytes()
    assert (tmp_path / "back.bin").read_bytes() == once[:-1] + once[1:]


def test_geopandas_keeps_the_crs_and_turns_west_longitudes_east(examples_dir, tmp_path):
    # The README's snippet.
    frame = gpd.read_file(examples_dir / "posts.bin", LONGITUDE="EAST_POSITIVE").set_crs("EPSG:4267")
    denver = frame[frame.NAME == "DENVER"].geometry.iloc[0]
    assert round(denver.x, 4) == -104.9903 and round(denver.y, 4) == 39.7392
    frame.to_file(tmp_path / "geo.pst", driver="StationRec", LONGITUDE="EAST_POSITIVE")

    assert (tmp_path / "geo.pst").read_bytes() == (examples_dir / "posts.bin").read_bytes()
    back = gpd.read_file(tmp_path / "geo.pst", LONGITUDE="EAST_POSITIVE")
    assert back.crs.to_epsg() == 4267
    assert back.geometry.equals(frame.geometry)


def qgis_process():
    found = shutil.which("qgis_process.bin") or shutil.which("qgis_process")
    if found is None:
        pytest.skip("QGIS (qgis_process.bin) is not installed")
    return found


def test_qgis_opens_a_station_layer_without_an_error(examples_dir, tmp_path):
    program = qgis_process()
    shutil.copy(examples_dir / "posts.bin", tmp_path / "posts.bin")
    (tmp_path / "posts.prj").write_text('GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",'
                                        'SPHEROID["Clarke_1866",6378206.4,294.978698213898]],PRIMEM["Greenwich",0.0],'
                                        'UNIT["Degree",0.0174532925199433]]')
    (tmp_path / "home").mkdir()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(tmp_path / "home"),
               XDG_RUNTIME_DIR=str(tmp_path / "home"))
    run = subprocess.run([program, "run", "native:savefeatures", "--", "INPUT=posts.bin", "OUTPUT=out.gpkg"],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "ERROR" not in run.stderr and "ERROR" not in run.stdout
    ds = gdal.OpenEx(str(tmp_path / "out.gpkg"))
    layer = ds.GetLayer(0)
    assert layer.GetFeatureCount() == 6
    assert layer.GetSpatialRef().GetAuthorityCode(None) == "4267"
    assert (tmp_path / "posts.bin").read_bytes() == (examples_dir / "posts.bin").read_bytes()


QGIS_EDIT = """
import sys
from qgis.core import QgsApplication, QgsFeature, QgsGeometry, QgsPointXY, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(sys.argv[1], "stations", "ogr")
assert layer.isValid() and layer.featureCount() == 6, layer.featureCount()
layer.startEditing()
denver = next(layer.getFeatures())
layer.changeAttributeValue(denver.id(), layer.fields().indexOf("V1"), 1700.5)
salida = QgsFeature(layer.fields())
salida.setAttribute("NAME", "SALIDA")
salida.setAttribute("V1", 2164.0)
salida.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(105.9981, 38.5347)))
layer.addFeature(salida)
print(layer.commitChanges(), layer.commitErrors())
del layer
app.exitQgis()
"""


def test_qgis_edits_a_station_layer_in_place(examples_dir, tmp_path):
    qgis_process()
    pytest.importorskip("qgis.core")
    path = tmp_path / "edit.pst"
    shutil.copy(examples_dir / "posts.bin", path)
    (tmp_path / "home").mkdir(mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(tmp_path / "home"),
               XDG_RUNTIME_DIR=str(tmp_path / "home"))
    run = subprocess.run([sys.executable, "-c", QGIS_EDIT, str(path)], env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("True") and "ERROR" not in run.stderr
    once = (examples_dir / "posts.bin").read_bytes()
    denver = framed(post(b"DENVER", *struct.unpack("<2f", once[10:18]), 1700.5, 0, 0, 0, 0, 0))
    salida = framed(post(b"SALIDA", f32(105.9981), f32(38.5347), 2164, 0, 0, 0, 0, 0))
    assert path.read_bytes() == b"K" + denver + once[43:-1] + salida + b"\x82"
