"""What the station tests share: GDAL's messages collected while a block runs."""
import contextlib

from osgeo import gdal


@contextlib.contextmanager
def messages():
    """with messages() as said: ... -- said is the list of (class, text) GDAL reported."""
    said = []
    gdal.PushErrorHandler(lambda cls, no, text: said.append((cls, text)))
    try:
        yield said
    finally:
        gdal.PopErrorHandler()
