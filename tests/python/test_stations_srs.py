"""Station layers take their coordinate system from the .prj beside the file, in any dialect GIS
writes, also inside archives, and write one when a layer comes with a coordinate system."""
import shutil
import subprocess
import zipfile

import pytest
from stations import messages

gdal = pytest.importorskip("osgeo.gdal")
ogr = pytest.importorskip("osgeo.ogr")
osr = pytest.importorskip("osgeo.osr")
gdal.UseExceptions()

POLY = "+proj=poly +lat_0=37 +lon_0=-105 +ellps=clrk66 +units=km"


def srs_text(proj, form):
    srs = osr.SpatialReference()
    srs.ImportFromProj4(proj) if proj.startswith("+") else srs.SetFromUserInput(proj)
    if form == "wkt1":
        return srs.ExportToWkt()
    if form == "esri":
        return srs.ExportToWkt(["FORMAT=WKT1_ESRI"])
    return srs.ExportToWkt(["FORMAT=WKT2_2019", "MULTILINE=YES"])


def same_crs(a, b):
    """The same coordinate system, whatever the names its dialect gave it."""
    want = osr.SpatialReference()
    want.SetFromUserInput(b)
    return a is not None and a.ExportToProj4() == want.ExportToProj4()


@pytest.mark.parametrize("form", ["wkt1", "esri", "wkt2"])
@pytest.mark.parametrize("crs", [POLY, "EPSG:4267"])
def test_a_prj_in_any_dialect_gives_the_layer_its_crs_in_gis_axis_order(examples_dir, tmp_path, form, crs):
    shutil.copy(examples_dir / "posts.bin", tmp_path / "posts.bin")
    (tmp_path / "posts.prj").write_text(srs_text(crs, form))
    ds = gdal.OpenEx(str(tmp_path / "posts.bin"), gdal.OF_VECTOR)
    srs = ds.GetLayer(0).GetSpatialRef()
    assert same_crs(srs, crs)
    assert srs.GetAxisMappingStrategy() == osr.OAMS_TRADITIONAL_GIS_ORDER
    assert sorted(ds.GetFileList()) == [str(tmp_path / "posts.bin"), str(tmp_path / "posts.prj")]
    f = ds.GetLayer(0).GetNextFeature()
    assert f.GetGeometryRef().GetSpatialReference().IsSame(srs)


def test_the_prj_is_found_in_archives_and_in_capitals_and_a_bad_one_is_named(examples_dir, tmp_path):
    with zipfile.ZipFile(tmp_path / "s.zip", "w") as z:
        z.write(examples_dir / "points.bin", "in/points.bin")
        z.writestr("in/POINTS.PRJ", srs_text("EPSG:4267", "esri"))
    ds = gdal.OpenEx(f"/vsizip/{tmp_path}/s.zip/in/points.bin", gdal.OF_VECTOR)
    assert same_crs(ds.GetLayer(0).GetSpatialRef(), "EPSG:4267")
    assert ds.GetFileList()[1] == f"/vsizip/{tmp_path}/s.zip/in/POINTS.PRJ"

    shutil.copy(examples_dir / "points.bin", tmp_path / "points.bin")
    (tmp_path / "points.prj").write_text("not a coordinate system\n")
    with messages() as said:
        ds = gdal.OpenEx(str(tmp_path / "points.bin"), gdal.OF_VECTOR)
    assert ds.GetLayer(0).GetSpatialRef() is None
    assert said == [(gdal.CE_Warning, f"{tmp_path}/points.prj: no coordinate system that GDAL reads; "
                                      "points.bin is left without one")]


def test_a_layer_written_with_a_crs_leaves_it_beside_the_file_and_without_one_leaves_none(examples_dir, tmp_path):
    out = tmp_path / "out.pst"
    (tmp_path / "out.prj").write_text(srs_text("EPSG:4326", "wkt1"))  # an older run's
    subprocess.run(["ogr2ogr", "-f", "StationRec", "-a_srs", POLY, str(out), str(examples_dir / "posts.bin")],
                   check=True)
    assert out.read_bytes() == (examples_dir / "posts.bin").read_bytes()
    ds = gdal.OpenEx(str(out))
    assert same_crs(ds.GetLayer(0).GetSpatialRef(), POLY)
    ds = None

    # A file written over (GDAL deletes the old one with its .prj first) without a CRS has none.
    csv = tmp_path / "plain.csv"
    csv.write_text("name,x,y\nA,1,2\n")
    subprocess.run(["ogr2ogr", "-f", "StationRec", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                    str(out), str(csv)], check=True)
    assert not (tmp_path / "out.prj").exists()
    ds = gdal.OpenEx(str(out))
    assert ds.GetLayer(0).GetSpatialRef() is None


def test_ogr2ogr_places_stations_by_their_prj(examples_dir, tmp_path):
    shutil.copy(examples_dir / "posts.bin", tmp_path / "posts.bin")
    (tmp_path / "posts.prj").write_text(srs_text("EPSG:4267", "esri"))
    subprocess.run(["ogr2ogr", "-f", "GPKG", str(tmp_path / "s.gpkg"), str(tmp_path / "posts.bin")], check=True)
    ds = gdal.OpenEx(str(tmp_path / "s.gpkg"))
    assert ds.GetLayer(0).GetSpatialRef().GetAuthorityCode(None) == "4267"  # named, not a copy


def test_a_station_file_named_prj_is_never_taken_for_its_own_coordinate_system(examples_dir, tmp_path):
    out = tmp_path / "odd.prj"
    run = subprocess.run(["ogr2ogr", "-f", "StationRec", "-a_srs", "EPSG:4267", str(out),
                          str(examples_dir / "posts.bin")], check=True, capture_output=True, text=True)
    assert f"{out}: no coordinate system is written beside this file" in run.stderr
    assert out.read_bytes() == (examples_dir / "posts.bin").read_bytes()
    ds = gdal.OpenEx(str(out), gdal.OF_VECTOR)
    assert ds.GetLayer(0).GetSpatialRef() is None and ds.GetFileList() == [str(out)]
