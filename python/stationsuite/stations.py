"""Post and point files as frames: a pandas DataFrame of NAME, X, Y, V1 to Vn (post files) or
X, Y, Z (point files); a geopandas GeoDataFrame of points with the coordinate system kept
beside the file when geopandas is installed (geo=None, the default) or asked for (geo=True)."""
import os

import pandas as pd

from . import crs
from .records import read_stations


def open_stations(path, geo=None):
    columns = read_stations(path)
    frame = pd.DataFrame(columns)
    if geo is False:
        return frame
    try:
        import geopandas as gpd
    except ImportError:
        if geo:
            raise
        return frame
    geometry = gpd.points_from_xy(frame["X"], frame["Y"], frame["Z"] if "Z" in frame else None)
    return gpd.GeoDataFrame(frame, geometry=geometry, crs=crs.crs_wkt(os.fspath(path)))
