"""xarray.open_dataset("grid.grd", engine="stdgrid"): a standard grid as a Dataset.

The node values are the variable `value` of dimensions (band, y, x): band v is value v of each
node, y the rows in file order, x the columns. x and y are the node coordinates (x from the
column coordinate record when dx is 0), `rowlead` is each row's leading value along y, and the
grid's title and ident are attributes. The coordinate system kept beside the grid (.prj, or
the SRS of .aux.xml) is the variable `spatial_ref` with `crs_wkt` and `spatial_ref` attributes,
as rioxarray and CF readers look for it. The values are read only when asked for, row block by
row block at their offsets, straight from the file with numpy; with chunks= every dask task
opens the file itself, so workers on other machines need only the file (a shared folder) and
this package, not GDAL.
"""
import os
import threading

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import crs
from .records import Grid, RecordFileError

class GridValues(BackendArray):
    """The node values of a grid, (nval, nrow, ncol) float32, read lazily by rows."""

    def __init__(self, path, nval, nrow, ncol):
        self.path = path
        self.shape = (nval, nrow, ncol)
        self.dtype = np.dtype(np.float32)
        self._grid = None
        self._lock = threading.Lock()

    def __getstate__(self):
        return {"path": self.path, "shape": self.shape}

    def __setstate__(self, state):
        self.__init__(state["path"], *state["shape"])

    def grid(self):
        with self._lock:
            if self._grid is None:
                self._grid = Grid(self.path)
            return self._grid

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.BASIC,
                                                  self._read)

    def _read(self, key):
        # key: integers and slices (basic indexing) over (band, y, x). Only the rows asked for
        # are read, as one run from the first to the last of them.
        band, rows, cols = key
        picked = np.arange(self.shape[1])[rows]
        flat = np.atleast_1d(picked)
        if flat.size == 0:
            block = np.zeros((self.shape[0], 0, self.shape[2]), np.float32)
        else:
            lo, hi = int(flat.min()), int(flat.max())
            _, nodes = self.grid().read_rows(lo, hi - lo + 1)
            block = nodes if flat.size == hi - lo + 1 and flat[0] == lo else nodes[:, flat - lo, :]
        if np.ndim(picked) == 0:
            return block[:, 0, :][band, cols]
        return block[band, :, cols]


class RowLeads(BackendArray):
    """Each row's leading value, (nrow,) float32, read lazily."""

    def __init__(self, path, nrow):
        self.path = path
        self.shape = (nrow,)
        self.dtype = np.dtype(np.float32)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.BASIC,
                                                  self._read)

    def _read(self, key):
        (rows,) = key
        picked = np.arange(self.shape[0])[rows]
        flat = np.atleast_1d(picked)
        if flat.size == 0:
            return np.zeros(0, np.float32)
        lo, hi = int(flat.min()), int(flat.max())
        leads = Grid(self.path).read_leads(lo, hi - lo + 1)[flat - lo]
        return leads[0] if np.ndim(picked) == 0 else leads


def open_grid(path, drop_variables=None):
    path = os.fspath(path)
    g = Grid(path)
    values = GridValues(path, g.nval, g.nrow, g.ncol)
    data = indexing.LazilyIndexedArray(values)
    # Every row is read by itself, so a row is the stored chunk: chunks="auto" takes whole rows
    # in blocks of dask's chunk size, chunks={"y": n} blocks of n rows.
    value = xr.Variable(("band", "y", "x"), data,
                        attrs={"long_name": "node values", "grid_mapping": "spatial_ref"},
                        encoding={"preferred_chunks": {"band": g.nval, "y": 1, "x": g.ncol},
                                  "dtype": np.dtype(np.float32)})
    coords = {
        "band": ("band", np.arange(1, g.nval + 1, dtype=np.int32)),
        "y": ("y", g.y),
        "x": ("x", g.x),
        "rowlead": xr.Variable("y", indexing.LazilyIndexedArray(RowLeads(path, g.nrow))),
    }
    wkt = crs.crs_wkt(path)
    ref = {}
    if wkt:
        ref = {"crs_wkt": wkt, "spatial_ref": wkt}
    coords["spatial_ref"] = ((), np.int32(0), ref)
    attrs = {"title": g.title, "ident": g.ident, "x0": float(g.x0), "dx": float(g.dx), "y0": float(g.y0),
             "dy": float(g.dy), "AREA_OR_POINT": "Point"}
    ds = xr.Dataset({"value": value}, coords=coords, attrs=attrs)
    if drop_variables:
        ds = ds.drop_vars(drop_variables, errors="ignore")
    return ds


def _looks_like_grid(path):
    try:
        with open(path, "rb") as f:
            head = f.read(96)
    except (OSError, TypeError):
        return False
    # The file mark, then a header record of 92 bytes in one segment.
    return len(head) >= 95 and head[0] == 0x4B and head[1] == 92 and head[94] == 92


class StdGridBackendEntrypoint(BackendEntrypoint):
    description = "Standard grid files of the station and grid data suite, read with numpy"
    open_dataset_parameters = ("filename_or_obj", "drop_variables")

    def open_dataset(self, filename_or_obj, *, drop_variables=None):
        return open_grid(filename_or_obj, drop_variables=drop_variables)

    def guess_can_open(self, filename_or_obj):
        try:
            path = os.fspath(filename_or_obj)
        except TypeError:
            return False
        return path.lower().endswith(".grd") and _looks_like_grid(path)


__all__ = ["StdGridBackendEntrypoint", "open_grid", "GridValues", "RecordFileError"]
