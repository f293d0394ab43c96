"""examples/dask_grid.py on a dask.distributed LocalCluster of several worker processes, over a
grid larger than each worker's memory limit: its statistics and its derived grid are those of
gridwin's listing of the same nodes, every node of both grids, exactly."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("dask")
pytest.importorskip("distributed")

SOURCE_DIR = pathlib.Path(__file__).parents[2]
sys.path.insert(0, str(SOURCE_DIR / "python"))
from stationsuite import Grid, write_grid  # noqa: E402

NROW, NCOL = 16000, 6000          # 96 million values, 390 MB of grid
WORKERS, MEMORY_LIMIT = 4, 300 << 20
ROWS_PER_READ = 500


def listing_fields(fields):
    """E15.7 fields (an array of their 15 characters each) as the signed seven-digit integers
    and the exponents they show: the value is digits x 10 ** (exponent - 7)."""
    assert (fields[..., -12] == ord(".")).all() and (fields[..., -4] == ord("E")).all()
    digits = fields[..., -11:-4].astype(np.int64) - ord("0")
    mantissa = (digits * 10 ** np.arange(6, -1, -1, dtype=np.int64)).sum(axis=-1)
    exponent = (fields[..., -2].astype(np.int64) - ord("0")) * 10 + fields[..., -1] - ord("0")
    exponent = np.where(fields[..., -3] == ord("-"), -exponent, exponent)
    return np.where(fields[..., -13] == ord("-"), -mantissa, mantissa), exponent


def listing_values(fields):
    """The values the fields show, each rounded once from its decimal digits, as reading the
    text does (dividing by an exact power of ten rounds once)."""
    mantissa, exponent = listing_fields(fields)
    m = mantissa.astype(np.float64)
    return np.where(exponent >= 7, m * 10.0 ** np.maximum(exponent - 7, 0), m / 10.0 ** np.maximum(7 - exponent, 0))


def shows(fields, values):
    """Whether each field shows its 32-bit value to seven significant digits: the digits are
    normalized and within half a unit of the seventh digit of the value."""
    mantissa, exponent = listing_fields(fields)
    unit = 10.0 ** (exponent - 7)
    normal = (np.abs(mantissa) >= 1_000_000) | (mantissa == 0)
    exact = values.astype(np.float64)
    return normal & (np.abs(exact - mantissa * unit) <= 0.5 * unit * (1 + 1e-9)) & ((mantissa == 0) == (exact == 0))


class Listing:
    """gridwin's listing of a whole grid of one value per node, read row block by row block
    from the running program: each row's lead on a line, then its values five to a line, each
    line ended by CR LF as the console's lines are."""

    def __init__(self, path, nrow, ncol):
        assert ncol % 5 == 0
        self.nrow, self.ncol = nrow, ncol
        self.row_bytes = 17 + ncol // 5 * 77
        answers = f"{path.name}\nno\n1 {nrow} 1 {ncol}\n0 0 0 0\n"
        self.run = subprocess.Popen([os.environ.get("SUITE_BIN_DIR", str(SOURCE_DIR / "build" / "bin")) + "/gridwin"],
                                    cwd=path.parent, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.run.stdin.write(answers.encode())
        self.run.stdin.close()
        head = b""
        while b"(4 zeros to stop): " not in head:
            more = self.run.stdout.read(1)
            assert more, head
            head += more
        self.header = head.decode().split("enter input standard file name: ")[1].splitlines()[:2]

    def rows(self, count):
        """The fields of the leads and of the values of the next count rows."""
        raw = self.run.stdout.read(count * self.row_bytes)
        block = np.frombuffer(raw, np.uint8).reshape(count, self.row_bytes)
        values = block[:, 17:].reshape(count, self.ncol // 5, 77)[:, :, :75].reshape(count, self.ncol, 15)
        return block[:, :15], values

    def close(self):
        rest = self.run.stdout.read()
        assert self.run.wait() == 0
        return rest


@pytest.fixture(scope="module")
def big_grid(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dask")
    i = np.arange(NROW, dtype=np.int64)[:, None]
    j = np.arange(NCOL, dtype=np.int64)[None, :]
    # Whole numbers up to five digits, which the listing shows exactly.
    values = (((i * 7919 + j * 104729) % 20001) - 10000).astype(np.float32)[np.newaxis]
    path = folder / "big.grd"
    write_grid(path, values, np.arange(NROW, dtype=np.float32) * 0.5, title="A grid larger than a worker",
               ident="BIG", x0=500.0, dx=0.25, y0=4000.0, dy=-0.25)
    del values, i, j
    return path


def test_the_cluster_computes_what_gridwins_listing_holds(big_grid):
    assert big_grid.stat().st_size > MEMORY_LIMIT
    out = big_grid.with_name("anomaly.grd")
    env = dict(os.environ, PYTHONPATH=str(SOURCE_DIR / "python"))
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "dask_grid.py"), str(big_grid), str(out),
                          "--workers", str(WORKERS), "--memory-limit", str(MEMORY_LIMIT)],
                         capture_output=True, text=True, env=env, timeout=600)
    assert run.returncode == 0, run.stderr
    assert "memory" not in run.stderr.lower(), run.stderr  # no worker paused, spilled or restarted
    m = re.fullmatch(r"band 1: (\d+) nodes, min (\S+), max (\S+), sum (\S+), mean (\S+)\n", run.stdout)
    assert m, run.stdout
    count, low, high, total, mean = int(m[1]), float(m[2]), float(m[3]), float(m[4]), float(m[5])

    # Both grids listed by gridwin, node by node, side by side.
    source, derived = Listing(big_grid, NROW, NCOL), Listing(out, NROW, NCOL)
    assert derived.header == source.header
    seen, lo, hi, acc = 0, np.inf, -np.inf, 0.0
    for first in range(0, NROW, ROWS_PER_READ):
        rows = min(ROWS_PER_READ, NROW - first)
        lead_fields, value_fields = source.rows(rows)
        lead_fields2, value_fields2 = derived.rows(rows)
        assert np.array_equal(lead_fields, lead_fields2), first
        values = listing_values(value_fields)  # whole numbers: the listing holds them exactly
        seen += values.size
        lo, hi, acc = min(lo, values.min()), max(hi, values.max()), acc + values.sum()
        assert shows(value_fields2, (values - mean).astype(np.float32)).all(), first
    for listing in (source, derived):
        assert listing.close().replace(b"\r", b"") == b"Stop - Program terminated.\n"
    assert (count, low, high, total) == (seen, lo, hi, acc)
    assert mean == total / count

    # The new grid is whole: its header, placing and row leads are the source's.
    g, h = Grid(big_grid), Grid(out)
    assert (h.title, h.ident, h.ncol, h.nrow, h.nval, h.x0, h.dx, h.y0, h.dy) == \
        (g.title, g.ident, g.ncol, g.nrow, g.nval, g.x0, g.dx, g.y0, g.dy)
    assert out.stat().st_size == big_grid.stat().st_size
