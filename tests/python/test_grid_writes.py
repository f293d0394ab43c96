"""Grids written through the plugin: a grid appears under its name only when it is complete
(writers killed at random points leave the old file byte for byte, or nothing), a write that
fails fails the tool and leaves nothing behind, streams and archives get what a user expects,
and sizes no file can hold are refused before anything is written or reserved."""
import os
import random
import resource
import signal
import stat
import struct
import subprocess
import sys
import textwrap

import pytest

gdal = pytest.importorskip("osgeo.gdal")
gdal.UseExceptions()

from stations import framed  # noqa: E402

# Under the sanitizers memory limits do not hold (the shadow memory is reserved up front).
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ


def run(*args, cwd=None, limits=(), stdin=None):
    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        for which, value in limits:
            resource.setrlimit(which, (value, value))
    return subprocess.run([str(a) for a in args], capture_output=True, cwd=cwd, timeout=300, preexec_fn=child,
                          stdin=stdin)


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


# A writer of a grid of 300 x 200, one line on stdout for each row written: through Create
# (a block at a time, the cache flushed every few rows) or CreateCopy (its progress; GDAL is
# told to leave an old file of the name to the driver, which replaces it at the end).
WRITER = textwrap.dedent("""
    import sys
    import time
    from osgeo import gdal
    gdal.UseExceptions()
    how, name = sys.argv[1], sys.argv[2]
    drv = gdal.GetDriverByName("StdGrid")
    row = bytes(range(256)) * 4 + bytes(176)
    if how == "create":
        ds = drv.Create(name, 300, 200, 1, gdal.GDT_Float32)
        for i in range(200):
            ds.GetRasterBand(1).WriteRaster(0, i, 300, 1, row)
            if i % 10 == 9:
                ds.FlushCache()
            print(i, flush=True)
            time.sleep(0.002)
        ds = None
    else:
        src = gdal.GetDriverByName("MEM").Create("", 300, 200, 1, gdal.GDT_Float32)
        src.GetRasterBand(1).Fill(1.5)
        def progress(done, *_):
            print(int(done * 200), flush=True)
            time.sleep(0.002)
            return 1
        drv.CreateCopy(name, src, options=["QUIET_DELETE_ON_CREATE_COPY=NO"], callback=progress)
    print("closed", flush=True)
""")


@pytest.mark.parametrize("how", ["create", "copy"])
@pytest.mark.parametrize("old", [False, True], ids=["new", "over an old grid"])
def test_a_killed_writer_leaves_the_old_file_or_nothing_never_a_part(tmp_path, examples_dir, how, old):
    writer = tmp_path / "writer.py"
    writer.write_text(WRITER)
    name = tmp_path / "out.grd"
    # A run to its end: the whole grid under the name, nothing beside it.
    p = subprocess.run([sys.executable, str(writer), how, str(name)], capture_output=True, text=True, timeout=120)
    assert p.stdout.endswith("closed\n"), p.stderr
    assert listing(tmp_path) == ["out.grd", "writer.py"]
    whole = name.read_bytes()
    grid = gdal.Open(str(name))
    assert (grid.RasterXSize, grid.RasterYSize) == (300, 200) and grid.GetRasterBand(1).Checksum() != 0
    grid = None
    name.unlink()
    old_bytes = (examples_dir / "grid.grd").read_bytes()
    for at in random.Random(f"{how}{old}").sample(range(1, 200), 4):
        if old:
            name.write_bytes(old_bytes)
        p = subprocess.Popen([sys.executable, str(writer), how, str(name)], stdout=subprocess.PIPE, text=True)
        for line in p.stdout:
            if line.strip() == "closed" or int(line) >= at:
                break
        p.send_signal(signal.SIGKILL)
        p.wait()
        p.stdout.close()
        # The name holds the whole grid (the kill came after the end), the old file (GDAL, told
        # to for the copy, left it) or nothing (GDAL removed it before the Create).
        held = name.read_bytes() if name.exists() else None
        allowed = [whole, old_bytes if old else None] + ([None] if how == "create" or not old else [])
        assert held in allowed, f"killed at row {at}: {len(held)} bytes"
        # What a killed run leaves is its temporary, named as one.
        for left in set(listing(tmp_path)) - {"writer.py", "out.grd"}:
            assert left.startswith("out.grd.writing_") and left.endswith(".tmp"), left
            (tmp_path / left).unlink()


def test_streams_and_archives_get_the_grid_or_a_refusal_and_nothing(tmp_path, examples_dir):
    grid = (examples_dir / "grid.grd").read_bytes()
    (tmp_path / "grid.grd").write_bytes(grid)
    (tmp_path / "area.csv").write_text('WKT,v\n"POLYGON((0 0,2 0,2 2,0 2,0 0))",5\n')
    # A copy is written into a stream front to back: the same bytes as a plain file, status 0.
    copies = [("/vsistdout/", None), ("/vsigzip/g.grd.gz", ["gzip", "-dc", "g.grd.gz"]),
              ("/vsizip/g.zip/g.grd", ["unzip", "-p", "g.zip", "g.grd"])]
    for target, unpack in copies:
        r = run("gdal_translate", "-q", "-of", "StdGrid", "grid.grd", target, cwd=tmp_path)
        assert r.returncode == 0, (target, r.stderr)
        got = r.stdout if unpack is None else subprocess.run(unpack, cwd=tmp_path, capture_output=True).stdout
        assert got == grid, target
        if unpack is not None:
            inside = target.replace("/g.", f"/{tmp_path}/g.", 1)
            assert gdal.Open(inside).GetRasterBand(1).Checksum() == 196, inside
    for name in ("g.grd.gz", "g.zip"):
        (tmp_path / name).unlink()
    # A grid filled block by block needs its temporary and a rename: refused before anything is
    # written, and the tool fails (it used to crash, or to leave a grid of zeros with status 0).
    creates = [("gdal_create", "-of", "StdGrid", "-outsize", "3", "2", "/vsizip/c.zip/c.grd"),
               ("gdal_create", "-of", "StdGrid", "-outsize", "3", "2", "/vsigzip/c.grd.gz"),
               ("gdal_rasterize", "-q", "-of", "StdGrid", "-a", "v", "-ts", "4", "4", "-te", "0", "0", "4", "4",
                "area.csv", "/vsigzip/r.grd.gz")]
    for args in creates:
        r = run(*args, cwd=tmp_path)
        assert r.returncode == 1, args
        assert b"written beside its name and renamed when it is complete" in r.stderr, r.stderr
        assert listing(tmp_path) == ["area.csv", "grid.grd"], args


def test_a_link_stays_a_link_and_a_replaced_file_keeps_its_permissions(tmp_path, examples_dir):
    (tmp_path / "real.grd").write_bytes(b"old")
    (tmp_path / "real.grd").chmod(0o640)
    (tmp_path / "link.grd").symlink_to("real.grd")
    src = gdal.Open(str(examples_dir / "grid.grd"))
    gdal.GetDriverByName("StdGrid").CreateCopy(str(tmp_path / "link.grd"), src,
                                               options=["QUIET_DELETE_ON_CREATE_COPY=NO"])
    assert (tmp_path / "link.grd").is_symlink()
    assert (tmp_path / "real.grd").read_bytes() == (examples_dir / "grid.grd").read_bytes()
    assert (tmp_path / "real.grd").stat().st_mode & 0o777 == 0o640
    assert listing(tmp_path) == ["link.grd", "real.grd"]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs to run the writer as another user")
def test_a_grid_the_umask_makes_read_only_is_refused_with_nothing_left(tmp_path):
    # Root writes any file whatever its mode: the writer runs as nobody, in a folder open to it.
    folder = tmp_path / "open"
    folder.mkdir()
    folder.chmod(0o777)
    tmp_path.chmod(0o755)

    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)
        os.umask(0o222)
    r = subprocess.run(["gdal_create", "-of", "StdGrid", "-outsize", "3", "2", "ro.grd"], cwd=folder,
                       preexec_fn=as_nobody, capture_output=True, timeout=120)
    assert r.returncode == 1 and b"ro.grd: cannot be opened for update" in r.stderr, r.stderr
    assert listing(folder) == []


WIDE_VRT = """<VRTDataset rasterXSize="2147483647" rasterYSize="1">
  <VRTRasterBand dataType="Float32" band="1"/>
</VRTDataset>"""

SIZES = [
    (["gdal_create", "-of", "StdGrid", "-outsize", "2147483647", "1", "-bands", "65536", "x.grd"],
     b"x.grd: a row of 2147483647 x 65536 values takes 562949953159172 bytes, more than GDAL's block cache holds"),
    (["gdal_translate", "-q", "-of", "StdGrid", "wide.vrt", "x.grd"],
     b"x.grd: a row of 2147483647 x 1 values takes 8589934592 bytes, more than GDAL's block cache"),
    (["gdal_create", "-of", "StdGrid", "-outsize", "1000", "2147483647", "x.grd"],
     b"x.grd: the grid takes 8735963476092 bytes, more than the"),
]


@pytest.mark.parametrize("args,says", SIZES, ids=["bands", "a wide source", "rows"])
def test_sizes_no_file_or_cache_holds_are_refused_before_anything_is_written(tmp_path, args, says):
    (tmp_path / "wide.vrt").write_text(WIDE_VRT)
    (tmp_path / "x.grd").write_bytes(b"old")
    # A refusal that came too late would reserve gigabytes: a limit ends such a run early.
    limits = [] if SANITIZED else [(resource.RLIMIT_AS, 2 << 30)]
    r = run(*args, cwd=tmp_path, limits=limits)
    assert r.returncode == 1 and says in r.stderr, r.stderr
    assert (tmp_path / "x.grd").read_bytes() == b"old"
    assert listing(tmp_path) == ["wide.vrt", "x.grd"]


def test_a_huge_create_in_python_is_an_exception_not_the_end_of_python(tmp_path):
    code = textwrap.dedent(f"""
        from osgeo import gdal
        gdal.UseExceptions()
        try:
            gdal.GetDriverByName("StdGrid").Create({str(tmp_path / 'p.grd')!r}, 2147483647, 1, 65536)
        except RuntimeError as e:
            print("refused:", e)
    """)
    r = run(sys.executable, "-c", code)
    assert r.returncode == 0 and b"refused: " in r.stdout and b"block cache" in r.stdout, r.stderr
    assert listing(tmp_path) == []


def test_a_write_that_fails_fails_the_tool_and_leaves_no_part(tmp_path, examples_dir):
    big = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "big.tif"), 2000, 300, 1, gdal.GDT_Float32,
                                              ["SPARSE_OK=YES"])
    big = None
    # The file size limit is below the grid's 2.4 MB: its writing fails on the way. (GDAL's tools
    # remove an old dataset of the name before they ask a driver to write one.)
    for args in (["gdal_translate", "-q", "-of", "StdGrid", "big.tif", "out.grd"],
                 ["gdal_create", "-of", "StdGrid", "-outsize", "2000", "300", "out.grd"]):
        r = run(*args, cwd=tmp_path, limits=[(resource.RLIMIT_FSIZE, 1 << 20)])
        assert r.returncode == 1 and b"out.grd: writing failed" in r.stderr, (args, r.stderr)
        assert listing(tmp_path) == ["big.tif"]
    # A device written straight in that fails stays the device (it used to be removed, which as
    # root took /dev/full away from the machine).
    if os.path.exists("/dev/full"):
        r = run("gdal_translate", "-q", "-of", "StdGrid", "big.tif", "/dev/full", cwd=tmp_path)
        assert r.returncode == 1 and b"/dev/full: writing failed" in r.stderr, r.stderr
        assert stat.S_ISCHR(os.stat("/dev/full").st_mode)


def test_a_created_grid_whose_block_cannot_be_written_is_not_put_under_its_name(tmp_path):
    for broken in (False, True):
        ds = gdal.GetDriverByName("StdGrid").Create(str(tmp_path / "c.grd"), 300, 200, 1)
        ds.SetMetadataItem("USER", "1")  # goes to c.grd.aux.xml, once c.grd is there
        (temp,) = listing(tmp_path)
        assert temp.startswith("c.grd.writing_") and temp.endswith(".tmp")
        if broken:
            os.truncate(tmp_path / temp, 100)  # the rows gone behind the dataset's back
        ds.GetRasterBand(1).WriteRaster(0, 150, 300, 1, bytes(1200))
        gdal.PushErrorHandler("CPLQuietErrorHandler")
        raised = ""
        try:
            ds.FlushCache()
        except RuntimeError as e:  # its traceback, which holds the dataset, goes with it
            raised = str(e)
        assert ("c.grd: row 151: " in raised) == broken, raised
        assert listing(tmp_path) == [temp]
        gdal.DontUseExceptions()  # what the close reports, as a message
        ds = None
        closed = gdal.GetLastErrorMsg()
        gdal.UseExceptions()
        gdal.PopErrorHandler()
        if broken:
            assert "c.grd: the grid is not complete: it was not put under its name" in closed
            assert listing(tmp_path) == []
        else:
            assert listing(tmp_path) == ["c.grd", "c.grd.aux.xml"]
            assert gdal.Open(str(tmp_path / "c.grd")).GetMetadataItem("USER") == "1"
            for name in listing(tmp_path):
                (tmp_path / name).unlink()


@pytest.mark.skipif(SANITIZED, reason="memory limits do not hold under the sanitizers")
def test_a_sparse_grid_claiming_huge_rows_opens_in_little_memory(tmp_path):
    # Rows of 10^9 values (4 GB), only the bytes the reads look at written, the rest a hole.
    row = 4 * (1 + 10 ** 9)
    segments = -(-row // 128)
    last = row - (segments - 1) * 128
    head = b"K" + framed(b"sparse".ljust(64) + struct.pack("<3i4f", 10 ** 9, 1, 1, 0.0, 1.0, 0.0, 1.0))
    with open(tmp_path / "sparse.grd", "wb") as f:
        f.write(head + bytes([129]) + bytes(128) + bytes([129]))
        f.seek(len(head) + row + 2 * segments - (last + 2))
        f.write(bytes([last]) + bytes(last) + bytes([last]) + b"\x82")
    r = run("gdalinfo", "-mdd", "ROWLEADS", "sparse.grd", cwd=tmp_path, limits=[(resource.RLIMIT_AS, 1 << 30)])
    assert r.returncode == 0 and b"ROWLEAD_1=0" in r.stdout, r.stderr
    r = run("gdallocationinfo", "-valonly", "sparse.grd", "999999999", "0", cwd=tmp_path,
            limits=[(resource.RLIMIT_AS, 1 << 30)])
    assert r.returncode == 0 and r.stdout == b"0\n", r.stderr
