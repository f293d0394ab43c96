"""Station files written through GDAL: a write that fails is the tool's failure, streams and
archives get exactly the file's bytes, and a writer killed at any point leaves under the name
either what was there or nothing, never a file that opens as whole; an appending writer killed
leaves a file whose old records are as they were."""
import os
import random
import signal
import stat
import subprocess
import sys
import textwrap
import time

import pytest

gdal = pytest.importorskip("osgeo.gdal")
ogr = pytest.importorskip("osgeo.ogr")
gdal.UseExceptions()

from stations import post, record_file  # noqa: E402


def ogr2ogr(*args, cwd):
    return subprocess.run(["ogr2ogr", *args], capture_output=True, text=True, cwd=cwd, timeout=120)


@pytest.fixture
def posts(examples_dir, tmp_path):
    """posts.bin of the examples as GeoJSON, in a fresh folder."""
    r = ogr2ogr("-f", "GeoJSON", "posts.geojson", str(examples_dir / "posts.bin"), cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    return tmp_path


TARGETS = [
    # name, status, what stderr says, how to read the file back (None: not read)
    ("/dev/full", 1, "/dev/full: writing failed", None),
    ("nofolder/new.pst", 1, "nofolder/new.pst: cannot create the file: there is no folder nofolder", None),
    ("/proc/new.pst", 1, "/proc/new.pst: cannot create the file", None),
    ("/vsizip/new.zip/new.pst", 0, "", "/vsizip/{}/new.zip/new.pst"),
    ("/vsigzip/new.pst.gz", 0, "", "/vsigzip/{}/new.pst.gz"),
]


@pytest.mark.parametrize("name,status,says,back", TARGETS, ids=[t[0] for t in TARGETS])
def test_each_target_gives_the_file_or_fails_with_the_reason(posts, examples_dir, name, status, says, back):
    if name.startswith("/dev/") and not (os.path.exists(name) and stat.S_ISCHR(os.stat(name).st_mode)):
        pytest.skip(f"{name} is not a device here")
    r = ogr2ogr("-f", "StationRec", name, "posts.geojson", cwd=posts)
    assert r.returncode == status, r.stderr
    assert says in r.stderr
    if back:
        f = gdal.VSIFOpenL(back.format(posts), "rb")
        data = gdal.VSIFReadL(1, 1 << 20, f)
        gdal.VSIFCloseL(f)
        assert data == (examples_dir / "posts.bin").read_bytes()
    assert not [p for p in os.listdir(posts) if p.endswith(".tmp")]


def test_a_copy_to_standard_output_is_the_files_bytes_alone(posts, examples_dir):
    r = subprocess.run(["ogr2ogr", "-f", "StationRec", "/vsistdout/", "posts.geojson"], capture_output=True,
                       cwd=posts, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout == (examples_dir / "posts.bin").read_bytes()  # no .prj text in the stream


WRITER = textwrap.dedent("""
    import sys
    from osgeo import gdal, ogr, osr
    gdal.UseExceptions()
    name, mode, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "new":
        ds = gdal.GetDriverByName("StationRec").Create(name, 0, 0, 0, gdal.GDT_Unknown)
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(4267)
        layer = ds.CreateLayer("posts", srs)
        layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    else:
        ds = gdal.OpenEx(name, gdal.OF_VECTOR | gdal.OF_UPDATE)
        layer = ds.GetLayer(0)
    print("writing", flush=True)
    for i in range(n):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NAME", "S%d" % i)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d 40)" % i))
        layer.CreateFeature(f)
    ds = None
""")


def start_writer(path, mode, n):
    p = subprocess.Popen([sys.executable, "-c", WRITER, str(path), mode, str(n)], stdout=subprocess.PIPE,
                         env=os.environ)
    assert p.stdout.readline() == b"writing\n"
    return p


def opens_whole(path):
    try:
        ds = gdal.OpenEx(str(path), gdal.OF_VECTOR)
    except RuntimeError:
        return None
    return ds.GetLayer(0).GetFeatureCount()


# The killing points, in seconds after the writer starts its features; a writer of 200,000
# features takes about a second (the later points catch it closing or finished).
KILLS = random.Random(26).sample([i / 100 for i in range(1, 160)], 6)


@pytest.mark.parametrize("before", [None, b"not a station file, kept\n" * 4], ids=["no file", "another file"])
def test_a_new_file_killed_at_any_point_leaves_the_old_bytes_or_nothing(tmp_path, before):
    path = tmp_path / "new.pst"
    for delay in KILLS:
        for p in tmp_path.iterdir():
            p.unlink()
        if before is not None:
            path.write_bytes(before)
        writer = start_writer(path, "new", 200000)
        time.sleep(delay)
        writer.send_signal(signal.SIGKILL)
        writer.wait()
        if path.exists() and (before is None or path.read_bytes() != before):
            assert opens_whole(path) == 200000, delay  # only the complete file takes the name
        else:
            assert path.read_bytes() == before if before is not None else not path.exists(), delay
            assert not (tmp_path / "new.prj").exists(), delay  # nor a .prj of a file not there


def test_an_appending_writer_killed_leaves_a_whole_file_with_the_old_records(tmp_path):
    old = record_file([post(b"OLD%d" % i, i, 40.0, 1, 2, 3, 4, 5, 6) for i in range(5)])
    path = tmp_path / "posts.pst"
    for delay in KILLS[:3]:
        path.write_bytes(old)
        writer = start_writer(path, "append", 20000)
        time.sleep(delay / 4)
        writer.send_signal(signal.SIGKILL)
        writer.wait()
        count = opens_whole(path)
        assert count is not None and count >= 5, delay
        assert path.read_bytes()[:len(old) - 1] == old[:-1], delay  # the old records, the end mark moved on
