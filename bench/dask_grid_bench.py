"""examples/dask_grid.py side by side: on a LocalCluster of worker processes (one thread each,
a memory limit that the grid does not fit) and in one process (dask's synchronous scheduler),
the same statistics and derived grid over the same grid, alternating, several times.

    /usr/bin/python3 bench/dask_grid_bench.py [--rows 32000] [--workers 4] [--repeats 5]

The grid has 6000 columns of one value; its size is printed. The cluster is started once, before
the timed runs (its start is timed apart). Prints each mode's median and spread (min to max) and
the ratio of the medians.
"""
import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

import dask
import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "examples"))

from stationsuite import write_grid  # noqa: E402
import dask_grid  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rows", type=int, default=32000)
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--memory-limit", type=int, default=300 << 20)
    p.add_argument("--repeats", type=int, default=5)
    a = p.parse_args()
    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as folder:
        grid = os.path.join(folder, "big.grd")
        i = np.arange(a.rows, dtype=np.int64)[:, None]
        j = np.arange(6000, dtype=np.int64)[None, :]
        write_grid(grid, (((i * 7919 + j * 104729) % 20001) - 10000).astype(np.float32)[np.newaxis])
        del i, j
        size = os.path.getsize(grid)
        print(f"grid: {a.rows} rows x 6000 columns, {size / 2**20:.0f} MiB; "
              f"cluster: {a.workers} processes of 1 thread, memory limit {a.memory_limit / 2**20:.0f} MiB each")
        started = time.perf_counter()
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True,
                               memory_limit=a.memory_limit, dashboard_address=":0")
        print(f"cluster start: {time.perf_counter() - started:.2f} s")
        times = {"cluster": [], "one process": []}
        results = {}
        for _ in range(a.repeats):
            for mode in times:
                out = os.path.join(folder, f"out-{mode.replace(' ', '_')}.grd")
                if mode == "cluster":
                    client = Client(cluster)
                    t = time.perf_counter()
                    results[mode] = dask_grid.run(grid, out, client)
                    times[mode].append(time.perf_counter() - t)
                    client.close()
                else:
                    with dask.config.set(scheduler="synchronous"):
                        t = time.perf_counter()
                        results[mode] = dask_grid.run(grid, out, None)
                        times[mode].append(time.perf_counter() - t)
        cluster.close()
        assert results["cluster"] == results["one process"], results
        for mode, ts in times.items():
            print(f"{mode:12s} median {statistics.median(ts):6.2f} s  (min {min(ts):.2f}, max {max(ts):.2f}, "
                  f"{len(ts)} runs)")
        ratio = statistics.median(times["one process"]) / statistics.median(times["cluster"])
        print(f"one process / cluster: {ratio:.2f}x")


if __name__ == "__main__":
    main()
