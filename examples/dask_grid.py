"""Statistics and a derived grid over a standard grid on a dask.distributed cluster: the grid
may be larger than any worker's memory, since every task reads its own block of rows from the
file and writes its own block of the new grid.

    python3 dask_grid.py GRID NEW_GRID [SCHEDULER] [--workers N] [--memory-limit BYTES]

Without SCHEDULER (an address such as tcp://10.0.0.5:8786) it starts a LocalCluster of N worker
processes (4 unless told) on this machine, each with one thread and the memory limit given
(per worker, default 300 MiB). With one, it joins that cluster: the grid and the new grid's
folder must then be on a file system every worker sees at the same path, and every worker needs
numpy, xarray and the stationsuite package (python/ of the suite), not GDAL.

It prints, for every band, the number of nodes, the smallest, the largest and the sum of the
values and their mean; NEW_GRID gets every node's difference from its band's mean (a 32-bit
real, rounded once), with the header, the column coordinates and the row leads of GRID.
"""
import argparse
import os

import dask
import numpy as np
import xarray as xr
from dask.distributed import Client, LocalCluster

from stationsuite.records import Grid, END_MARK, frame_rows, write_grid_header
from stationsuite.xarray_backend import StdGridBackendEntrypoint

# Rows per task: blocks of about 16 MiB of values, so that a worker holds a few at a time.
BLOCK_BYTES = 16 << 20


def start_new_grid(source, path):
    """The new grid's header records and its full length, so that every task can write its
    rows at their offsets: the header of the source, the rows to come, the end mark."""
    g = Grid(source)
    with open(path, "wb") as f:
        write_grid_header(f, g.title, g.ident, g.ncol, g.nrow, g.nval, g.x0, g.dx, g.y0, g.dy, g.columns)
        first_row = f.tell()
        f.truncate(first_row + g.nrow * g.rows.size)
        f.seek(0, os.SEEK_END)
        f.write(bytes([END_MARK]))
    return first_row, g.rows.size


def write_rows(path, first_row, row_size, first, leads, nodes):
    """One block of rows of the new grid, written at its place (a task on a worker)."""
    data = frame_rows(leads, nodes)
    with open(path, "r+b") as f:
        f.seek(first_row + first * row_size)
        f.write(data)
    return nodes.shape[1]


def run(grid, new_grid, client):
    g = Grid(grid)
    nval, nrow, ncol = g.nval, g.nrow, g.ncol
    rows = max(1, min(nrow, BLOCK_BYTES // (4 * ncol * nval)))
    ds = xr.open_dataset(grid, engine=StdGridBackendEntrypoint, chunks={"y": rows})
    v = ds.value.data
    # The statistics in one pass over the grid; the sums in double precision, which holds the
    # sum of 32-bit values exactly as long as it stays below 2**53 units of their last place.
    low, high, total = dask.compute(v.min(axis=(1, 2)), v.max(axis=(1, 2)), v.sum(axis=(1, 2), dtype=np.float64))
    count = np.full(nval, nrow * ncol, np.int64)
    mean = total / count
    stats = [dict(band=b + 1, count=int(count[b]), min=float(low[b]), max=float(high[b]), sum=float(total[b]),
                  mean=float(mean[b])) for b in range(nval)]

    # The derived grid: every node's difference from its band's mean, block by block.
    first_row, row_size = start_new_grid(grid, new_grid)
    derived = (v - mean[:, None, None]).astype(np.float32)
    leads = ds.rowlead.data
    starts = np.cumsum((0,) + derived.chunks[1][:-1])
    blocks = derived.to_delayed()[0, :, 0]
    lead_blocks = leads.to_delayed()
    writes = [dask.delayed(write_rows)(new_grid, first_row, row_size, int(s), lb, b)
              for s, lb, b in zip(starts, lead_blocks, blocks)]
    written = sum(dask.compute(*writes))
    assert written == nrow, (written, nrow)
    return stats


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("grid")
    p.add_argument("new_grid")
    p.add_argument("scheduler", nargs="?")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--memory-limit", default=str(300 << 20))
    a = p.parse_args(argv)
    if a.scheduler:
        client = Client(a.scheduler)
        cluster = None
    else:
        memory = int(a.memory_limit) if a.memory_limit.isdigit() else a.memory_limit
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True, memory_limit=memory,
                               dashboard_address=":0")
        client = Client(cluster)
    try:
        stats = run(os.path.abspath(a.grid), os.path.abspath(a.new_grid), client)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for s in stats:
        print(f"band {s['band']}: {s['count']} nodes, min {s['min']!r}, max {s['max']!r}, "
              f"sum {s['sum']!r}, mean {s['mean']!r}")


if __name__ == "__main__":
    main()
