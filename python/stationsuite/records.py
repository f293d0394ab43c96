"""The suite's binary files read and written with numpy: framed record files, standard grids
and post and point files.

A record file is the file mark 0x4B, the records, and the end mark 0x82. A record of n bytes is
stored in segments of at most 128 bytes, each between two equal length bytes: 129 for a full
segment that the record continues after, else the count of the last segment's bytes (0 to
128). So a record of n > 0 bytes takes n + 2 * ceil(n / 128) bytes of the file, and every row
record of a grid has the same length: row i lies at a known offset and is read by itself.
"""
import os

import numpy as np

FILE_MARK = 0x4B
END_MARK = 0x82
HEADER_BYTES = 92


class RecordFileError(ValueError):
    """A file that is not the record file it should be: the message names it and what is wrong."""


def framed_size(n):
    """Bytes that a record of n data bytes takes in the file."""
    return 2 if n == 0 else n + 2 * ((n + 127) // 128)


def _layout(n):
    """For a record of n bytes: the positions of its data bytes within its framed bytes, and the
    positions and values of its length bytes."""
    j = np.arange(n, dtype=np.int64)
    data = (j // 128) * 130 + 1 + j % 128
    full = (n - 1) // 128 if n else 0
    last = n - 128 * full
    marks_at, marks = [], []
    for s in range(full):
        marks_at += [s * 130, s * 130 + 129]
        marks += [129, 129]
    marks_at += [full * 130, full * 130 + 1 + last]
    marks += [last, last]
    return data, np.array(marks_at, dtype=np.int64), np.array(marks, dtype=np.uint8)


def frame(payload):
    """The framed bytes of one record."""
    payload = bytes(payload)
    n = len(payload)
    out = bytearray()
    if n == 0:
        return b"\x00\x00"
    for start in range(0, n, 128):
        part = payload[start:start + 128]
        mark = 129 if start + 128 < n else len(part)
        out += bytes([mark]) + part + bytes([mark])
    return bytes(out)


class FixedRecords:
    """Records of one length read from an open file at their offsets, many at a time."""

    def __init__(self, path, offset, length, what):
        self.path, self.offset, self.length, self.what = path, offset, length, what
        self.size = framed_size(length)
        self._data, self._marks_at, self._marks = _layout(length)

    def read(self, f, first, count):
        """Records first to first + count - 1 (from 0) as an array of count rows of bytes."""
        f.seek(self.offset + first * self.size)
        raw = f.read(count * self.size)
        if len(raw) != count * self.size:
            raise RecordFileError(f"{self.path}: the file ends inside {self.what} {first + len(raw) // self.size + 1}")
        block = np.frombuffer(raw, dtype=np.uint8).reshape(count, self.size)
        bad = np.nonzero((block[:, self._marks_at] != self._marks).any(axis=1))[0]
        if bad.size:
            raise RecordFileError(f"{self.path}: {self.what} {first + int(bad[0]) + 1} is not a record of "
                                  f"{self.length} bytes (its length bytes differ)")
        return np.ascontiguousarray(block[:, self._data])


def read_record(f, path, what):
    """The next record of an open file, read segment by segment; None at the end of the file."""
    payload = bytearray()
    while True:
        lead = f.read(1)
        if not lead or (not payload and lead[0] == END_MARK):
            if payload:
                raise RecordFileError(f"{path}: the file ends inside {what}")
            return None
        mark = lead[0]
        if mark > 129:
            raise RecordFileError(f"{path}: {what} has a bad length byte {mark}")
        n = 128 if mark == 129 else mark
        body = f.read(n + 1)
        if len(body) != n + 1:
            raise RecordFileError(f"{path}: the file ends inside {what}")
        if body[-1] != mark:
            raise RecordFileError(f"{path}: {what} is damaged (its length bytes differ)")
        payload += body[:-1]
        if mark != 129:
            return bytes(payload)


def _text(raw):
    """A text field: blank padded, shown without its trailing blanks (and zero bytes)."""
    return raw.decode("latin-1").rstrip(" \0")


class Grid:
    """A standard grid file: its header, its column coordinates and its rows, read at their
    offsets. Nothing is read until asked, so a grid of any size opens at once."""

    def __init__(self, path):
        self.path = os.fspath(path)
        with open(self.path, "rb") as f:
            if f.read(1) != bytes([FILE_MARK]):
                raise RecordFileError(f"{self.path}: not a record file (no file mark)")
            header = read_record(f, self.path, "the header record")
            if header is None or len(header) < HEADER_BYTES:
                raise RecordFileError(f"{self.path}: the header record is shorter than {HEADER_BYTES} bytes")
            ints = np.frombuffer(header, dtype="<i4", count=3, offset=64)
            reals = np.frombuffer(header, dtype="<f4", count=4, offset=76)
            self.title, self.ident = _text(header[:56]), _text(header[56:64])
            self.ncol, self.nrow, self.nval = (int(v) for v in ints)
            self.x0, self.dx, self.y0, self.dy = (np.float32(v) for v in reals)
            if self.ncol < 0 or self.nrow < 0 or self.nval < 1:
                raise RecordFileError(f"{self.path}: header counts {self.ncol} x {self.nrow} x {self.nval} "
                                      "are not those of a grid")
            self.columns = None
            if self.dx == 0.0:
                record = read_record(f, self.path, "the column coordinate record")
                if record is None or len(record) < 4 * self.ncol:
                    raise RecordFileError(f"{self.path}: the column coordinate record is short")
                self.columns = np.frombuffer(record, dtype="<f4", count=self.ncol).astype(np.float32)
            first_row = f.tell()
        self.row_values = 1 + self.ncol * self.nval
        self.rows = FixedRecords(self.path, first_row, 4 * self.row_values, "row record")
        need = first_row + self.nrow * self.rows.size
        size = os.path.getsize(self.path)
        if size < need:
            raise RecordFileError(f"{self.path}: the file is shorter than its header's {self.nrow} rows of "
                                  f"{self.ncol} x {self.nval} values")

    @property
    def x(self):
        """The node coordinates of the columns: from the column coordinate record when dx is 0,
        else x0 + (j - 1) dx, formed in double precision."""
        if self.columns is not None:
            return self.columns.astype(np.float64)
        return np.float64(self.x0) + np.arange(self.ncol, dtype=np.float64) * np.float64(self.dx)

    @property
    def y(self):
        return np.float64(self.y0) + np.arange(self.nrow, dtype=np.float64) * np.float64(self.dy)

    def read_rows(self, first, count, f=None):
        """Rows first to first + count - 1 (from 0): their leads (count) and their node values
        as float32 of shape (nval, count, ncol)."""
        if count <= 0:
            return np.zeros(0, np.float32), np.zeros((self.nval, 0, self.ncol), np.float32)
        if f is None:
            with open(self.path, "rb") as own:
                return self.read_rows(first, count, own)
        values = self.rows.read(f, first, count).view("<f4").reshape(count, self.row_values)
        leads = values[:, 0].astype(np.float32)
        nodes = values[:, 1:].reshape(count, self.ncol, self.nval).transpose(2, 0, 1).astype(np.float32)
        return leads, nodes

    def read_leads(self, first, count):
        """The leads of rows first to first + count - 1: the first four bytes of each row record,
        which lie in its first segment, read without the rest of the rows."""
        if count <= 0:
            return np.zeros(0, np.float32)
        mapped = np.memmap(self.path, np.uint8, "r", offset=self.rows.offset + first * self.rows.size,
                           shape=(count, self.rows.size))
        try:
            return np.ascontiguousarray(mapped[:, 1:5]).view("<f4")[:, 0].astype(np.float32)
        finally:
            del mapped


def write_grid_header(f, title, ident, ncol, nrow, nval, x0, dx, y0, dy, columns=None):
    """The file mark, the header record and, when dx is 0, the column coordinate record."""
    head = (title.encode("latin-1")[:56].ljust(56) + ident.encode("latin-1")[:8].ljust(8)
            + np.array([ncol, nrow, nval], "<i4").tobytes() + np.array([x0, dx, y0, dy], "<f4").tobytes())
    f.write(bytes([FILE_MARK]) + frame(head))
    if dx == 0.0:
        f.write(frame(np.asarray(columns, "<f4").tobytes()))


def frame_rows(leads, nodes):
    """The framed bytes of rows: leads (count) and nodes (nval, count, ncol)."""
    nval, count, ncol = nodes.shape
    values = np.empty((count, 1 + ncol * nval), "<f4")
    values[:, 0] = leads
    values[:, 1:] = np.asarray(nodes, np.float32).transpose(1, 2, 0).reshape(count, ncol * nval)
    n = values.shape[1] * 4
    data, marks_at, marks = _layout(n)
    out = np.zeros((count, framed_size(n)), np.uint8)
    out[:, data] = values.view(np.uint8).reshape(count, n)
    out[:, marks_at] = marks
    return out.tobytes()


def write_grid(path, nodes, leads=None, title="", ident="", x0=0.0, dx=1.0, y0=0.0, dy=1.0, columns=None):
    """A whole standard grid from an array of node values (nval, nrow, ncol)."""
    nodes = np.asarray(nodes, np.float32)
    if nodes.ndim == 2:
        nodes = nodes[np.newaxis]
    nval, nrow, ncol = nodes.shape
    leads = np.zeros(nrow, np.float32) if leads is None else np.asarray(leads, np.float32)
    with open(path, "wb") as f:
        write_grid_header(f, title, ident, ncol, nrow, nval, x0, dx, y0, dy, columns)
        f.write(frame_rows(leads, nodes))
        f.write(bytes([END_MARK]))


def read_stations(path):
    """A post file (8-byte name, x, y and values) or a point file (x, y, z): a dict of columns.
    A first record of 12 bytes makes a point file, one of 8 + 4k bytes (k at least 2) a post
    file, as the GDAL plugin decides."""
    path = os.fspath(path)
    with open(path, "rb") as f:
        if f.read(1) != bytes([FILE_MARK]):
            raise RecordFileError(f"{path}: not a record file (no file mark)")
        first = read_record(f, path, "record 1")
        if first is None:
            return {"X": np.zeros(0, np.float32), "Y": np.zeros(0, np.float32)}
        n = len(first)
        points = n == 12
        if not points and (n < 16 or (n - 8) % 4):
            raise RecordFileError(f"{path}: record 1 of {n} bytes is neither a point nor a post record")
        body = f.read()
    # The records after the first one, all of its length, then the end mark (or nothing).
    size = framed_size(n)
    count = len(body) // size
    tail = body[count * size:]
    if tail not in (b"", bytes([END_MARK])):
        raise RecordFileError(f"{path}: the records are not all of {n} bytes")
    records = FixedRecords(path, 0, n, "record")
    rows = [np.frombuffer(first, np.uint8)[np.newaxis]]
    if count:
        import io
        rows.append(records.read(io.BytesIO(body), 0, count))
    raw = np.concatenate(rows)
    if points:
        xyz = raw.view("<f4").reshape(-1, 3)
        return {"X": xyz[:, 0].copy(), "Y": xyz[:, 1].copy(), "Z": xyz[:, 2].copy()}
    names = [_text(bytes(r)) for r in raw[:, :8]]
    reals = np.ascontiguousarray(raw[:, 8:]).view("<f4").reshape(len(raw), -1)
    columns = {"NAME": names, "X": reals[:, 0].copy(), "Y": reals[:, 1].copy()}
    for k in range(2, reals.shape[1]):
        columns[f"V{k - 1}"] = reals[:, k].copy()
    return columns
