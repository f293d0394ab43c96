"""The grid driver in GDAL's tools, bindings and the Python and desktop programs built on them:
checksums of the examples and copies of them, a coordinate system and nodata that last (kept in
the .aux.xml beside the grid, which stays byte for byte as it was), metadata after edits and
after another program rewrites the grid, the geolocation arrays of a grid placed by column
coordinates, rasterio, rioxarray with dask, and QGIS."""
import os
import re
import shutil
import struct
import subprocess

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
gdal.UseExceptions()

from stations import messages, record_file  # noqa: E402

# Each example grid: its bands' checksums (GDAL's autotest habit), its size.
EXAMPLES = [("grid.grd", [196], (4, 3)), ("gridcc.grd", [83, 65465], (3, 4))]
UTM13 = "EPSG:32613"


def header(title, ident, ncol, nrow, nval, x0, dx, y0, dy):
    return title.ljust(56).encode() + ident.ljust(8).encode() + struct.pack("<3i4f", ncol, nrow, nval, x0, dx, y0, dy)


def grid_bytes(ncol, nrow, title="made", lead=lambda i: float(i), value=lambda i, j: float(i * 100 + j)):
    rows = [struct.pack(f"<{ncol + 1}f", lead(i), *[value(i, j) for j in range(1, ncol + 1)]) for i in range(1, nrow + 1)]
    return record_file([header(title, "T", ncol, nrow, 1, 0.0, 1.0, float(nrow), -1.0)] + rows)


def run(*args, cwd=None, env=None):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, cwd=cwd, env=env, timeout=120)


@pytest.mark.parametrize("name,sums,size", EXAMPLES)
def test_example_checksums_and_a_copy_of_it(examples_dir, tmp_path, name, sums, size):
    src = gdal.Open(str(examples_dir / name))
    assert src.GetDriver().ShortName == "StdGrid"
    assert (src.RasterXSize, src.RasterYSize) == size
    assert [src.GetRasterBand(b + 1).Checksum() for b in range(src.RasterCount)] == sums
    copy = gdal.GetDriverByName("StdGrid").CreateCopy(str(tmp_path / name), src)
    copy = None
    assert (tmp_path / name).read_bytes() == (examples_dir / name).read_bytes()
    assert not (tmp_path / (name + ".aux.xml")).exists(), "a copy of a grid has nothing to keep beside it"


@pytest.mark.parametrize("name,sums,size", EXAMPLES)
def test_default_gdalinfo_is_short_and_reads_no_row(tmp_path, examples_dir, name, sums, size):
    # Every row record but the first damaged: gdalinfo still answers without an error.
    data = bytearray((examples_dir / name).read_bytes())
    grid = gdal.Open(str(examples_dir / name))
    row_framed = 4 * (1 + grid.RasterXSize * grid.RasterCount) + 2
    data[-1 - row_framed] = 200  # the last row's leading length byte
    (tmp_path / name).write_bytes(bytes(data))
    info = run("gdalinfo", tmp_path / name)
    assert info.returncode == 0 and "ERROR" not in info.stderr, info.stderr
    assert len(info.stdout.splitlines()) < 30
    assert "ROWLEAD" not in info.stdout and "COLUMN_" not in info.stdout
    leads = run("gdalinfo", "-mdd", "ROWLEADS", tmp_path / name)
    assert "ERROR" in leads.stderr and f"row {size[1]}" in leads.stderr


def test_a_tall_grids_gdalinfo_is_as_short(tmp_path):
    (tmp_path / "tall.grd").write_bytes(grid_bytes(3, 20000))
    info = run("gdalinfo", tmp_path / "tall.grd")
    assert info.returncode == 0 and len(info.stdout.splitlines()) < 30, info.stdout


def geotiff(path, values, nodata=None, srs=UTM13, gt=(1000.0, 25.0, 0.0, 5000.0, 0.0, -25.0)):
    ds = gdal.GetDriverByName("GTiff").Create(str(path), values.shape[1], values.shape[0], 1, gdal.GDT_Float32)
    ds.SetGeoTransform(gt)
    sr = osr.SpatialReference()
    sr.SetFromUserInput(srs)
    ds.SetSpatialRef(sr)
    band = ds.GetRasterBand(1)
    band.WriteArray(values)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    ds = None


def test_crs_and_nodata_of_a_geotiff_survive_a_grid_and_the_way_back(tmp_path):
    values = np.array([[1400.0, 1500.0, -9999.0], [1421.68, -9999.0, 1440.0]], dtype=np.float32)
    geotiff(tmp_path / "in.tif", values, nodata=-9999)
    want_mean = float(values[values != -9999].astype(np.float64).mean())
    assert run("gdal_translate", "-q", "-of", "StdGrid", "-strict", "in.tif", "h.grd", cwd=tmp_path).returncode == 0
    grid = gdal.Open(str(tmp_path / "h.grd"))
    sr = osr.SpatialReference()
    sr.SetFromUserInput(UTM13)
    assert grid.GetSpatialRef().IsSame(sr)
    assert grid.GetRasterBand(1).GetNoDataValue() == -9999
    assert grid.GetRasterBand(1).ComputeStatistics(False)[2] == pytest.approx(want_mean, rel=1e-6)
    grid = None
    assert "SRS" in (tmp_path / "h.grd.aux.xml").read_text()
    assert b"UTM" not in (tmp_path / "h.grd").read_bytes()
    # And back to GeoTIFF: the CRS and nodata come from the .aux.xml.
    assert run("gdal_translate", "-q", "h.grd", "back.tif", cwd=tmp_path).returncode == 0
    back = gdal.Open(str(tmp_path / "back.tif"))
    assert back.GetSpatialRef().IsSame(sr)
    assert back.GetRasterBand(1).GetNoDataValue() == -9999
    assert np.array_equal(back.ReadAsArray(), values)


def test_what_gdal_edit_and_gdal_translate_give_a_grid_lasts_beside_it(work):
    before = (work / "grid.grd").read_bytes()
    poly = "+proj=poly +lat_0=37 +lon_0=-105 +ellps=clrk66 +units=km"
    edit = run("gdal_edit.py", "-a_srs", poly, "-a_nodata", "-9999", "-mo", "SURVEYOR=Hayden", "grid.grd", cwd=work)
    assert edit.returncode == 0 and edit.stderr == "", edit.stderr
    assert (work / "grid.grd").read_bytes() == before
    grid = gdal.Open(str(work / "grid.grd"))
    assert "Polyconic" in grid.GetProjection()
    assert grid.GetRasterBand(1).GetNoDataValue() == -9999
    assert grid.GetMetadata() == {"AREA_OR_POINT": "Point", "IDENT": "SURVEY01", "SURVEYOR": "Hayden",
                                  "TITLE": "Bench heights of a small survey grid"}
    grid = None
    translate = run("gdal_translate", "-q", "-of", "StdGrid", "-a_srs", UTM13, "-a_nodata", "-9999", "-strict",
                    "grid.grd", "h5.grd", cwd=work)
    assert translate.returncode == 0, translate.stderr
    h5 = gdal.Open(str(work / "h5.grd"))
    assert "UTM zone 13N" in h5.GetProjection() and h5.GetRasterBand(1).GetNoDataValue() == -9999
    # gdal_translate's options go through a virtual dataset, which carries the default domain
    # only: the header and the nodes are the source's, the row leads 0.0.
    h5 = (work / "h5.grd").read_bytes()
    assert len(h5) == len(before) and h5[:95] == before[:95]
    for row in range(3):
        at = 95 + row * 22
        assert h5[at + 5:at + 22] == before[at + 5:at + 22] and h5[at + 1:at + 5] == bytes(4)


def test_metadata_after_edits_and_after_another_program_rewrites_the_grid(work, run_program):
    (work / "big.grd").write_bytes(grid_bytes(2, 20000, title="first title"))
    d = gdal.Open(str(work / "big.grd"))
    d.GetMetadata()
    d.GetMetadata("ROWLEADS")
    d.SetMetadataItem("FOO", "1")
    d = None
    aux = (work / "big.grd.aux.xml").read_text()
    assert "FOO" in aux and "ROWLEAD" not in aux and "TITLE" not in aux and len(aux) < 200
    # gridwin writes a new grid under the same name: GDAL shows its title and the user's item.
    run_program("gridwin", ["grid.grd", "yes", "big.grd", "1 2 1 4", "0 0 0 0"], cwd=work)
    d = gdal.Open(str(work / "big.grd"))
    assert d.GetMetadata() == {"AREA_OR_POINT": "Point", "FOO": "1", "IDENT": "SURVEY01",
                               "TITLE": "Bench heights of a small survey grid"}
    assert d.GetMetadata("ROWLEADS") == {"ROWLEAD_1": "1", "ROWLEAD_2": "2"}
    # An .aux.xml that holds copies of the file's items (written before they had answers of
    # their own) shows none of them, and is written again without them.
    (work / "grid.grd.aux.xml").write_text(
        '<PAMDataset><Metadata><MDI key="TITLE">stale</MDI><MDI key="ROWLEAD_1">7</MDI>'
        '<MDI key="KEPT">yes</MDI></Metadata></PAMDataset>')
    d = gdal.Open(str(work / "grid.grd"))
    assert d.GetMetadata() == {"AREA_OR_POINT": "Point", "IDENT": "SURVEY01", "KEPT": "yes",
                               "TITLE": "Bench heights of a small survey grid"}
    d = None
    assert "stale" not in (work / "grid.grd.aux.xml").read_text()


def test_a_title_edited_in_update_goes_into_the_header_in_place(work):
    size = (work / "grid.grd").stat().st_size
    assert run("gdal_edit.py", "-mo", "TITLE=Retitled heights", "grid.grd", cwd=work).returncode == 0
    data = (work / "grid.grd").read_bytes()
    assert len(data) == size and data[2:58] == b"Retitled heights".ljust(56)
    assert not (work / "grid.grd.aux.xml").exists()


def gridwin_coordinates(run_program, work, name):
    """Column and row coordinates as gridwin shows them: the column coordinate record, and the
    header's y0 and dy."""
    shown = run_program("gridwin", [name, "yes", "no", "0 0 0 0"], cwd=work).stdout
    numbers = [float(t) for t in re.findall(r"-?\.\d+E[+-]\d+", shown)]
    y0, dy, columns = numbers[2], numbers[3], numbers[4:]
    return columns, y0, dy


def test_a_grid_placed_by_column_coordinates_warps_to_where_gridwin_puts_its_nodes(work, run_program):
    columns, y0, dy = gridwin_coordinates(run_program, work, "gridcc.grd")
    assert columns == [0.0, 150.0, 400.0]
    grid = gdal.Open(str(work / "gridcc.grd"))
    assert grid.GetMetadata("GEOLOCATION")["X_DATASET"] == f'STDGRID:"{work / "gridcc.grd"}":X'
    # Every node's pixel centre goes to its coordinates through GDAL's geolocation transformer.
    to_map = gdal.Transformer(grid, None, ["METHOD=GEOLOC_ARRAY"])
    for i in range(grid.RasterYSize):
        for j, x in enumerate(columns):
            assert to_map.TransformPoint(0, j + 0.5, i + 0.5)[1][:2] == (x, y0 + i * dy)
    # gdalwarp -geoloc puts the values there: every node the warp reaches holds its own values
    # (GDAL's inverse of so coarse an array leaves holes near two of its edges).
    values = grid.ReadAsArray()
    warped = gdal.Warp(str(work / "warped.tif"), grid, geoloc=True, xRes=10, yRes=10, resampleAlg="near")
    gt = warped.GetGeoTransform()
    out = warped.ReadAsArray()
    reached = 0
    for i in range(grid.RasterYSize):
        for j, x in enumerate(columns):
            px, py = int((x - gt[0]) / gt[1]), int((y0 + i * dy - gt[3]) / gt[5])
            got = [out[b, py, px] for b in range(2)]
            if got != [0, 0]:
                reached += 1
                assert got == [values[b, i, j] for b in range(2)], (i, j)
    assert reached >= 8


def test_a_copy_through_a_virtual_dataset_keeps_the_column_placing(work):
    # gdal_translate -a_srs goes through a virtual dataset, which carries the geolocation arrays:
    # the copy is placed by the same column coordinate record (its row leads are 0.0).
    r = run("gdal_translate", "-q", "-strict", "-a_srs", UTM13, "-of", "StdGrid", "gridcc.grd", "cc.grd", cwd=work)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    a, b = (work / "gridcc.grd").read_bytes(), (work / "cc.grd").read_bytes()
    rows_at = 1 + 94 + 14
    assert len(a) == len(b) and b[:rows_at] == a[:rows_at]
    for row in range(4):
        at = rows_at + row * 30
        assert b[at + 5:at + 30] == a[at + 5:at + 30] and b[at + 1:at + 5] == bytes(4)
    assert "UTM zone 13N" in gdal.Open(str(work / "cc.grd")).GetProjection()


def test_rasterio_reads_values_placing_and_what_the_user_kept(work):
    rasterio = pytest.importorskip("rasterio")
    run("gdal_edit.py", "-a_srs", UTM13, "-a_nodata", "-9999", "grid.grd", cwd=work)
    with rasterio.open(work / "grid.grd") as r:
        assert r.driver == "StdGrid"
        assert r.crs.to_epsg() == 32613 and r.nodata == -9999
        assert tuple(r.transform)[:6] == (2.5, 0.0, 98.75, 0.0, -5.0, 52.5)
        assert r.tags() == {"AREA_OR_POINT": "Point", "IDENT": "SURVEY01", "TITLE": "Bench heights of a small survey grid"}
        assert r.tags(ns="ROWLEADS") == {"ROWLEAD_1": "1", "ROWLEAD_2": "2", "ROWLEAD_3": "3"}
        assert r.read(1, window=((1, 3), (2, 4))).tolist() == [[22.0, 22.75], [32.0, 32.75]]


def test_rioxarray_reads_a_grid_lazily_through_dask(work):
    rioxarray = pytest.importorskip("rioxarray")
    pytest.importorskip("dask")
    (work / "tall.grd").write_bytes(grid_bytes(5, 3000))
    whole = gdal.Open(str(work / "tall.grd")).ReadAsArray().astype(np.float64)
    da = rioxarray.open_rasterio(work / "tall.grd", chunks={"y": 256})
    assert da.chunks is not None and len(da.chunks[1]) > 1
    assert float(da.astype("float64").sum().compute()) == whole.sum()
    assert "ROWLEAD_1" not in da.attrs and da.attrs["TITLE"] == "made"


QGIS = shutil.which("qgis_process.bin") or shutil.which("qgis_process")


@pytest.mark.skipif(QGIS is None, reason="QGIS (qgis_process) is not installed")
def test_qgis_statistics_of_a_grid_leave_out_its_nodata(work, tmp_path):
    run("gdal_edit.py", "-a_nodata", "10.5", "grid.grd", cwd=work)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(tmp_path))
    stats = run(QGIS, "run", "native:rasterlayerstatistics", "--INPUT=grid.grd", "--BAND=1", cwd=work, env=env)
    assert stats.returncode == 0, stats.stderr
    found = dict(re.findall(r"^(\w+):\s+(\S+)$", stats.stdout, re.M))
    values = [11.25, 12, 12.75, 20.5, 21.25, 22, 22.75, 30.5, 31.25, 32, 32.75]
    assert float(found["MEAN"]) == pytest.approx(sum(values) / len(values))
    assert float(found["MIN"]) == 11.25


def test_no_output_name_picks_the_driver(tmp_path):
    geotiff(tmp_path / "in.tif", np.ones((2, 2), dtype=np.float32))
    plain = dict(os.environ, GDAL_DRIVER_PATH="disable")
    without = run("gdal_translate", "-q", "in.tif", "a.grd", cwd=tmp_path, env=plain)
    with_plugin = run("gdal_translate", "-q", "in.tif", "b.grd", cwd=tmp_path)
    assert (with_plugin.returncode, with_plugin.stderr) == (without.returncode, without.stderr)
    assert (tmp_path / "a.grd").read_bytes() == (tmp_path / "b.grd").read_bytes()
    assert gdal.Open(str(tmp_path / "b.grd")).GetDriver().ShortName != "StdGrid"


def test_strict_refuses_what_a_grid_holds_only_in_part(tmp_path):
    geotiff(tmp_path / "in.tif", np.ones((2, 2), dtype=np.float32), gt=(0.05, 0.5, 0, 0, 0, -1))
    strict = run("gdal_translate", "-q", "-strict", "-of", "StdGrid", "in.tif", "s.grd", cwd=tmp_path)
    assert strict.returncode != 0 and "X0 0.29999999999999999 does not fit" in strict.stderr
    assert not (tmp_path / "s.grd").exists()
    lax = run("gdal_translate", "-q", "-of", "StdGrid", "in.tif", "s.grd", cwd=tmp_path)
    assert lax.returncode == 0 and "Warning" in lax.stderr and "X0" in lax.stderr
