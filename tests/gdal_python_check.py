"""GDAL's Python bindings read every grid of the examples through the plugin into numpy arrays,
and the arrays hold what gridwin lists for the same grid: each row's leading value (ROWLEAD_i of
the ROWLEADS metadata domain) and, column by column, the node's values (band v at pixel
(j-1, i-1)). A grid of random values written from numpy through the plugin is listed by gridwin
as the array holds it.

Usage: gdal_python_check.py EXAMPLES_DIR GRIDWIN   (GDAL_DRIVER_PATH names the plugin's folder)
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
NUMBER = re.compile(r"-?\.\d+E[+-]\d+")


def gridwin_listing(gridwin, path, has_column_record, nrow, ncol):
    """Every number gridwin lists for the window of the whole grid, in listing order."""
    answers = [os.path.basename(path)]
    if has_column_record:
        answers.append("no")
    answers += ["no", f"1 {nrow} 1 {ncol}", "0 0 0 0"]
    run = subprocess.run([gridwin], input="\n".join(answers) + "\n", capture_output=True, text=True,
                         cwd=os.path.dirname(path), timeout=60, check=True)
    listing = run.stdout.split("(4 zeros to stop):", 1)[1]
    return [float(t) for t in NUMBER.findall(listing)]


def seven_digits(v):
    return float(f"{float(v):.6E}")


def check(gridwin, path):
    ds = gdal.Open(path)
    assert ds.GetDriver().ShortName == "StdGrid", ds.GetDriver().ShortName
    nrow, ncol, nval = ds.RasterYSize, ds.RasterXSize, ds.RasterCount
    values = ds.ReadAsArray()
    if nval == 1:
        values = values[np.newaxis, :, :]
    assert values.shape == (nval, nrow, ncol) and values.dtype == np.float32, (values.shape, values.dtype)
    expected = []
    for i in range(nrow):
        expected.append(seven_digits(np.float32(ds.GetMetadataItem(f"ROWLEAD_{i + 1}", "ROWLEADS"))))
        for j in range(ncol):
            expected += [seven_digits(values[v, i, j]) for v in range(nval)]
    listed = gridwin_listing(gridwin, path, ds.GetMetadataItem("DX", "COLUMNS") == "0", nrow, ncol)
    assert listed == expected, f"{path}: gridwin lists {listed}, the array holds {expected}"
    return nrow * ncol * nval


def write_random_grid(path):
    rng = np.random.default_rng(14)
    values = (rng.standard_normal((3, 5, 7)) * 1000).astype(np.float32)
    mem = gdal.GetDriverByName("MEM").Create("", 7, 5, 3, gdal.GDT_Float32)
    for v in range(3):
        mem.GetRasterBand(v + 1).WriteArray(values[v])
    mem.SetGeoTransform([-10.0, 2.0, 0.0, 50.0, 0.0, -0.5])
    gdal.GetDriverByName("StdGrid").CreateCopy(path, mem)
    back = gdal.Open(path).ReadAsArray()
    assert np.array_equal(back.view(np.uint32), values.view(np.uint32)), "the values read back differ"


def main():
    examples, gridwin = sys.argv[1], os.path.abspath(sys.argv[2])
    grids = sorted(glob.glob(os.path.join(examples, "*.grd")))
    assert grids, "no grids in " + examples
    grids_checked = []
    with tempfile.TemporaryDirectory() as work:
        for g in grids:
            copy = os.path.join(work, os.path.basename(g))
            shutil.copy(g, copy)
            grids_checked.append((os.path.basename(g), check(gridwin, copy)))
        written = os.path.join(work, "random.grd")
        write_random_grid(written)
        grids_checked.append(("random.grd (written)", check(gridwin, written)))
    for name, n in grids_checked:
        print(f"{name}: {n} values as gridwin lists them")
    print(f"{len(grids_checked)} passed, 0 failed")


if __name__ == "__main__":
    main()
