"""What the station tests share: record files made from their records, and GDAL's messages
collected while a block runs."""
import contextlib
import struct

from osgeo import gdal


def framed(record):
    """One record in its length-byte framed segments of up to 128 bytes."""
    out = bytearray()
    while len(record) > 128:
        out += b"\x81" + record[:128] + b"\x81"
        record = record[128:]
    return bytes(out + bytes([len(record)]) + record + bytes([len(record)]))


def record_file(records, end_mark=True):
    """The file mark, the records, and the end mark."""
    return b"K" + b"".join(framed(r) for r in records) + (b"\x82" if end_mark else b"")


def post(name, *reals):
    """A post record: the name, blank padded to 8 bytes, then 32-bit reals."""
    return name.ljust(8, b" ") + struct.pack(f"<{len(reals)}f", *reals)


def point(x, y, z):
    return struct.pack("<3f", x, y, z)


@contextlib.contextmanager
def messages():
    """with messages() as said: ... -- said is the list of (class, text) GDAL reported."""
    said = []
    gdal.PushErrorHandler(lambda cls, no, text: said.append((cls, text)))
    try:
        yield said
    finally:
        gdal.PopErrorHandler()
