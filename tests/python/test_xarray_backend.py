"""Standard grids in xarray through the package in python/: the values, coordinates, row leads
and texts that gridwin lists for the same grid, the coordinate system from the sidecar, lazy
reading through dask that touches only the rows asked for, post and point files as frames,
and the package installed from the checkout with Debian's pip, offline."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
import xarray as xr

PYTHON_DIR = pathlib.Path(__file__).parents[2] / "python"
sys.path.insert(0, str(PYTHON_DIR))
import stationsuite  # noqa: E402
from stationsuite import RecordFileError, open_grid, open_stations, write_grid  # noqa: E402

NUMBER = re.compile(r"-?\.\d+E[+-]\d+")


def gridwin_listing(run_program, path, nrow, ncol, columns=False):
    """What gridwin shows of the whole grid: its two header lines, the column coordinates (when
    it has a column record) and every number of the window's listing, in order."""
    answers = [path.name] + (["yes"] if columns else []) + ["no", f"1 {nrow} 1 {ncol}", "0 0 0 0"]
    run = run_program("gridwin", answers, cwd=path.parent)
    assert run.returncode == 0, run.stdout + run.stderr
    head, listing = run.stdout.split("(4 zeros to stop):", 1)
    lines = head.split("enter input standard file name: ", 1)[1].splitlines()
    coords = []
    if columns:
        coords = [float(t) for t in NUMBER.findall(head.split("(yes or no): ", 1)[1].split("do you want")[0])]
    return lines[0], lines[1], coords, [float(t) for t in NUMBER.findall(listing)]


def seven_digits(v):
    return float(f"{float(v):.6E}")


def as_listed(ds):
    """The dataset's rows as gridwin lists them: each row's lead, then each node's values."""
    values = ds.value.values
    out = []
    for i in range(values.shape[1]):
        out.append(seven_digits(ds.rowlead.values[i]))
        for j in range(values.shape[2]):
            out += [seven_digits(values[v, i, j]) for v in range(values.shape[0])]
    return out


@pytest.fixture
def random_grid(work):
    """A grid of 3 values per node whose values take 7 digits or fewer, so that gridwin's listing
    holds them exactly."""
    rng = np.random.default_rng(22)
    nodes = (rng.integers(-400_000, 400_000, (3, 9, 7)) / 4).astype(np.float32)
    leads = np.arange(9, dtype=np.float32) * 1.5 - 3
    path = work / "random.grd"
    write_grid(path, nodes, leads, title="Random grid", ident="RAND", x0=-120.5, dx=0.25, y0=45.0, dy=-0.5)
    return path, nodes, leads


def test_every_example_grid_holds_what_gridwin_lists(work, run_program, random_grid):
    grids = sorted(work.glob("*.grd"))
    assert len(grids) >= 3
    for path in grids:
        ds = open_grid(path)
        nval, nrow, ncol = ds.value.shape
        assert ds.value.dims == ("band", "y", "x") and ds.value.dtype == np.float32
        columns = float(ds.attrs["dx"]) == 0.0
        title_line, numbers_line, coords, listed = gridwin_listing(run_program, path, nrow, ncol, columns)
        assert listed == as_listed(ds), path.name
        assert title_line.rstrip() == (ds.attrs["title"].ljust(56) + ds.attrs["ident"]).rstrip(), path.name
        counts = [int(v) for v in numbers_line.split()[:3]]
        assert counts == [ncol, nrow, nval]
        header = [float(t) for t in NUMBER.findall(numbers_line)]
        assert header == [seven_digits(ds.attrs[k]) for k in ("x0", "dx", "y0", "dy")]
        if columns:
            assert coords == [seven_digits(x) for x in ds.x.values]
        else:
            x0, dx = np.float64(np.float32(ds.attrs["x0"])), np.float64(np.float32(ds.attrs["dx"]))
            assert np.array_equal(ds.x.values, x0 + np.arange(ncol) * dx)
        y0, dy = np.float64(np.float32(ds.attrs["y0"])), np.float64(np.float32(ds.attrs["dy"]))
        assert np.array_equal(ds.y.values, y0 + np.arange(nrow) * dy)
        assert list(ds.band.values) == list(range(1, nval + 1))
    # The random grid's values are exact in the listing, so the equality is bit for bit.
    path, nodes, leads = random_grid
    ds = open_grid(path)
    assert np.array_equal(ds.value.values.view(np.uint32), nodes.view(np.uint32))
    assert np.array_equal(ds.rowlead.values, leads)


def test_the_coordinate_system_beside_the_grid_is_what_rioxarray_reads(work):
    osr = pytest.importorskip("osgeo.osr")
    assert open_grid(work / "grid.grd").spatial_ref.attrs == {}
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(26913)
    (work / "grid.prj").write_text(utm.ExportToWkt())
    ds = open_grid(work / "grid.grd")
    assert ds.spatial_ref.attrs["crs_wkt"] == utm.ExportToWkt()
    assert ds.value.attrs["grid_mapping"] == "spatial_ref"
    # The SRS of an .aux.xml comes first, as GDAL takes it.
    (work / "grid.grd.aux.xml").write_text('<PAMDataset><SRS dataAxisToSRSAxisMapping="2,1">'
                                           'GEOGCS[&quot;WGS 84&quot;,DATUM[&quot;WGS_1984&quot;,SPHEROID['
                                           '&quot;WGS 84&quot;,6378137,298.257223563]],PRIMEM[&quot;'
                                           'Greenwich&quot;,0],UNIT[&quot;degree&quot;,0.0174532925199433]]'
                                           '</SRS></PAMDataset>')
    ds = open_grid(work / "grid.grd")
    assert ds.spatial_ref.attrs["crs_wkt"].startswith('GEOGCS["WGS 84"')
    rioxarray = pytest.importorskip("rioxarray")
    assert rioxarray is not None and ds.rio.crs.to_epsg() == 4326


def test_chunks_read_lazily_row_blocks_at_their_offsets(work, random_grid):
    dask = pytest.importorskip("dask")
    path, nodes, leads = random_grid
    ds = open_grid(path, chunks={"y": 2})
    assert ds.value.chunks == ((3,), (2, 2, 2, 2, 1), (7,))
    assert np.array_equal(ds.value.compute().values, nodes)
    assert float(ds.value.sum(dtype=np.float64).compute()) == float(nodes.astype(np.float64).sum())
    # Windows, single rows, steps, negative indices.
    for key in [(slice(None), slice(3, 5), slice(2, 6)), (1, 4, slice(None)), (slice(None), slice(8, 0, -3), 2),
                (0, -1, -1)]:
        assert np.array_equal(ds.value[key].values, nodes[key]), key
    # Damage row 7: the rows before it are read, the damaged row is refused by its number.
    raw = bytearray(path.read_bytes())
    row_size = len(raw[1 + 94:-1]) // 9
    raw[1 + 94 + 6 * row_size] = 7
    path.write_bytes(bytes(raw))
    ds = open_grid(path, chunks={"y": 2})
    assert np.array_equal(ds.value[:, :6].values, nodes[:, :6])
    with pytest.raises(RecordFileError, match=r"random\.grd: row record 7 "):
        ds.value[:, 5:8].compute()
    assert dask is not None


@pytest.mark.parametrize("cut,message", [(120, r"shorter than its header's 3 rows"),
                                          (40, r"header record"), (0, r"no file mark")])
def test_a_damaged_grid_is_refused_by_name(work, cut, message):
    raw = (work / "grid.grd").read_bytes()
    (work / "cut.grd").write_bytes(raw[:cut])
    with pytest.raises(RecordFileError, match=r"cut\.grd: .*" + message):
        open_grid(work / "cut.grd")


def test_station_files_open_as_frames_with_their_coordinate_system(work, run_program):
    posts = open_stations(work / "posts.bin", geo=False)
    text = [line.split() for line in (work / "stations.txt").read_text().splitlines()]
    assert list(posts["NAME"]) == [t[0] for t in text]
    for column, k in (("X", 1), ("Y", 2), ("V1", 3)):
        assert np.array_equal(posts[column].to_numpy(), np.array([t[k] for t in text], np.float32)), column
    assert list(posts.columns) == ["NAME", "X", "Y", "V1", "V2", "V3", "V4", "V5", "V6"]
    points = open_stations(work / "points.bin", geo=False)
    assert list(points.columns) == ["X", "Y", "Z"] and len(points) > 0
    assert run_program("mapconv", ["polyconic.cmd"], cwd=work).returncode == 0
    gpd = pytest.importorskip("geopandas")
    placed = open_stations(work / "stations.pst")
    assert isinstance(placed, gpd.GeoDataFrame)
    assert placed.crs.is_projected and "Polyconic" in placed.crs.to_wkt()
    assert placed.geometry.x.tolist() == placed["X"].tolist()


@pytest.fixture(scope="session")
def suite_env(tmp_path_factory):
    """The package installed as the README has it: a virtual environment that sees Debian's
    packages, and pip from the checkout without the network or an isolated build."""
    root = tmp_path_factory.mktemp("env")
    source = root / "source"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
    env = root / "suite-env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(env)], check=True,
                   timeout=120)
    subprocess.run([str(env / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    "--quiet", str(source)], check=True, capture_output=True, timeout=300)
    return env


def env_without_pythonpath(**more):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(more)
    return env


def test_the_package_installs_from_the_checkout_offline_and_registers_its_engine(suite_env, work):
    python = suite_env / "bin" / "python"
    script = ("import xarray as xr, stationsuite, sys\n"
              "assert stationsuite.__file__.startswith(sys.argv[2]), stationsuite.__file__\n"
              "assert 'stdgrid' in xr.backends.list_engines()\n"
              "ds = xr.open_dataset(sys.argv[1], engine='stdgrid')\n"
              "guessed = xr.open_dataset(sys.argv[1])\n"
              "assert ds.identical(guessed)\n"
              "print(ds.value.shape, float(ds.value.sum()))\n")
    run = subprocess.run([str(python), "-c", script, str(work / "gridcc.grd"), str(suite_env)],
                         capture_output=True, text=True, timeout=120, env=env_without_pythonpath())
    assert run.returncode == 0, run.stderr
    assert run.stdout == "(2, 4, 3) 0.0\n"


def readme_python_blocks(source_dir):
    """The README's marked Python blocks, in order: ("create", name, text) for a file the
    following commands use, ("transcript", None, text) for "$ command" lines and what each shows."""
    lines = (source_dir / "README.md").read_text().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        mark = re.fullmatch(r"<!-- python-(create|transcript) ?(\S*) -->", lines[i])
        i += 1
        if not mark:
            continue
        assert lines[i].startswith("```"), f"README.md:{i}: no fenced block after the mark"
        end = lines.index("```", i + 1)
        blocks.append((mark.group(1), mark.group(2), "\n".join(lines[i + 1:end]) + "\n"))
        i = end + 1
    return blocks


def trimmed(text):
    return "\n".join(line.rstrip() for line in text.rstrip("\n").split("\n"))


def test_the_readme_python_transcripts_run_as_shown(suite_env, work, bin_dir, source_dir):
    blocks = readme_python_blocks(source_dir)
    assert sum(kind == "transcript" for kind, _, _ in blocks) >= 3
    env = env_without_pythonpath(PATH=f"{suite_env / 'bin'}:{bin_dir}:{os.environ['PATH']}",
                                 PROJ_DATA="/usr/share/proj")
    for kind, name, text in blocks:
        if kind == "create":
            (work / name).write_text(text)
            continue
        steps = []
        for line in text.rstrip("\n").split("\n"):
            if line.startswith("$ "):
                steps.append([line[2:], ""])
            else:
                steps[-1][1] += line + "\n"
        for command, shown in steps:
            run = subprocess.run(["/bin/bash", "-c", command + " 2>&1"], cwd=work, env=env, capture_output=True,
                                 text=True, timeout=300)
            assert run.returncode == 0, f"{command}:\n{run.stdout}"
            assert trimmed(run.stdout) == trimmed(shown), command
