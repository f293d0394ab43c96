"""Python access to the station and grid data suite's binary files: standard grids as xarray
Datasets (engine "stdgrid", lazily and through dask with chunks=), post and point files as
pandas or geopandas frames, and their coordinate systems from the .prj sidecars."""
from .crs import crs_wkt, sidecar_name
from .records import Grid, RecordFileError, read_stations, write_grid
from .stations import open_stations

__version__ = "1.0.0"

__all__ = ["Grid", "RecordFileError", "crs_wkt", "open_stations", "read_stations", "sidecar_name",
           "write_grid", "open_grid"]


def open_grid(path, **kwargs):
    """The grid as an xarray Dataset (xarray.open_dataset(path, engine="stdgrid", ...))."""
    import xarray as xr
    from .xarray_backend import StdGridBackendEntrypoint
    return xr.open_dataset(path, engine=StdGridBackendEntrypoint, **kwargs)
