"""The plugin's drivers in GDAL's own habits: every example grid opens with StdGrid, and a
round trip through GeoTIFF and back gives the same checksum of every band."""
import pytest

gdal = pytest.importorskip("osgeo.gdal")
gdal.UseExceptions()

GRIDS = ["grid.grd", "gridcc.grd"]


@pytest.mark.parametrize("name", GRIDS)
def test_grid_round_trip_through_geotiff_keeps_every_band(examples_dir, tmp_path, name):
    src = gdal.Open(str(examples_dir / name))
    assert src.GetDriver().ShortName == "StdGrid"
    sums = [src.GetRasterBand(b + 1).Checksum() for b in range(src.RasterCount)]
    tif = gdal.GetDriverByName("GTiff").CreateCopy(str(tmp_path / "a.tif"), src)
    back = gdal.GetDriverByName("StdGrid").CreateCopy(str(tmp_path / "b.grd"), tif, strict=0)
    assert [back.GetRasterBand(b + 1).Checksum() for b in range(back.RasterCount)] == sums


def test_both_drivers_are_registered():
    assert gdal.GetDriverByName("StdGrid") is not None
    assert gdal.GetDriverByName("StationRec") is not None
