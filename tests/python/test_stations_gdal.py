"""The station driver in GDAL's programs and bindings: which files it takes and what it says of
damaged ones, features changed in place and appended, output names left to GDAL, round trips
through GIS formats, names as UTF-8, what a record cannot hold, and longitudes positive west."""
import os
import shutil
import struct
import subprocess
import sys

import pytest

gdal = pytest.importorskip("osgeo.gdal")
ogr = pytest.importorskip("osgeo.ogr")
gdal.UseExceptions()
ogr.UseExceptions()

from stations import framed, messages, point, post, record_file  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def open_error(path):
    """The message that opening `path` as a vector dataset fails with."""
    with pytest.raises(RuntimeError) as e:
        gdal.OpenEx(str(path), gdal.OF_VECTOR)
    return str(e.value)


def test_the_framing_helper_makes_the_examples_bytes(examples_dir):
    ds = gdal.OpenEx(str(examples_dir / "points.bin"), gdal.OF_VECTOR)
    pts = [f.GetGeometryRef().GetPoint() for f in ds.GetLayer(0)]
    assert record_file([point(*p) for p in pts]) == (examples_dir / "points.bin").read_bytes()


def long_posts(n):
    return [post(b"S%d" % i, *range(300)) for i in range(n)]  # 1208-byte records, past the header bytes


DAMAGED = [
    ("records of unequal length", record_file([point(1, 2, 3), post(b"A", 1, 2)]),
     "record 2 is 16 bytes long, record 1 12; every record of a station file is as long as the first"),
    ("a second record whose size happens to fit", record_file([point(1, 2, 3), point(1, 2, 3) + b"\0" * 14],
                                                               end_mark=False),
     "record 2 is 26 bytes long, record 1 12; every record of a station file is as long as the first"),
    ("a damaged trailing length byte in record 2",
     record_file([point(1, 2, 3)] * 3)[:28] + b"\x0d" + record_file([point(1, 2, 3)] * 3)[29:],
     "record 2: a segment's trailing length byte differs from its leading one"),
    ("a file cut inside record 3", record_file([point(1, 2, 3)] * 3)[:35],
     "the file's size does not fit records of 12 bytes (records of unequal length, or a truncated file)"),
    ("a first record longer than the header bytes, cut", record_file(long_posts(1))[:1100],
     "record 1: the file ends inside the record"),
    ("a post record of more values than a layer takes fields", record_file([post(b"MANY", *[0.0] * 65539)]),
     "record 1 is 262164 bytes long; a post record of more than 65536 values is not taken"),
]


@pytest.mark.parametrize("what,data,message", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_station_files_are_refused_in_the_drivers_own_words(tmp_path, what, data, message):
    path = tmp_path / "damaged.pst"
    path.write_bytes(data)
    assert open_error(path) == f"{path}: {message}"


def test_long_records_and_other_formats(tmp_path, examples_dir):
    # Records longer than the bytes GDAL shows Identify are read whole by Open.
    path = tmp_path / "long.pst"
    path.write_bytes(record_file(long_posts(3)))
    ds = gdal.OpenEx(str(path), gdal.OF_VECTOR)
    layer = ds.GetLayer(0)
    assert layer.GetFeatureCount() == 3 and layer.GetLayerDefn().GetFieldCount() == 1 + 298
    assert layer.GetFeature(3).GetField("V298") == 299.0
    # A file that only starts like a record file is not taken, and the grid driver keeps grids.
    text = tmp_path / "k.txt"
    text.write_bytes(b"K(not a record file at all, only text)\n")
    assert "not recognized as a supported file format" in open_error(text)
    assert gdal.IdentifyDriverEx(str(examples_dir / "grid.grd")).ShortName == "StdGrid"


def records_of(data, length):
    """The framed records of a file of records of one length (up to 128 bytes)."""
    step = length + 2
    return [data[1 + k * step:1 + (k + 1) * step] for k in range((len(data) - 1) // step)]


def test_features_are_changed_in_place_and_appended_and_nothing_else_moves(examples_dir, tmp_path):
    path = tmp_path / "posts.pst"
    shutil.copy(examples_dir / "posts.bin", path)
    before = path.read_bytes()
    with messages() as said:  # as QGIS opens: for update, without asking for every error
        ds = gdal.OpenEx(str(path), gdal.OF_VECTOR | gdal.OF_UPDATE)
    assert said == []
    layer = ds.GetLayer(0)
    assert layer.TestCapability(ogr.OLCRandomWrite) and layer.TestCapability(ogr.OLCSequentialWrite)
    assert not layer.TestCapability(ogr.OLCDeleteFeature) and not layer.TestCapability(ogr.OLCCreateField)
    boulder = layer.GetFeature(2)
    boulder.SetField("V1", 1655.5)
    boulder.SetGeometry(ogr.CreateGeometryFromWkt("POINT (105.25 40.0)"))
    layer.SetFeature(boulder)
    salida = ogr.Feature(layer.GetLayerDefn())
    salida.SetField("NAME", "SALIDA")
    salida.SetField("V1", 2164)
    salida.SetGeometry(ogr.CreateGeometryFromWkt("POINT (105.9981 38.5347)"))
    layer.CreateFeature(salida)
    assert salida.GetFID() == 7
    missing = layer.GetFeature(3)
    missing.SetFID(9)
    with pytest.raises(RuntimeError, match="Non existing feature"):
        layer.SetFeature(missing)
    with pytest.raises(RuntimeError, match="posts.pst: field W: every record of a station file has the first's layout"):
        layer.CreateField(ogr.FieldDefn("W", ogr.OFTReal))
    with pytest.raises(RuntimeError):
        layer.DeleteFeature(1)
    ds = None

    old = records_of(before, 40)
    boulder = framed(post(b"BOULDER", 105.25, 40.0, 1655.5, 0, 0, 0, 0, 0))
    salida = framed(post(b"SALIDA", f32(105.9981), f32(38.5347), 2164, 0, 0, 0, 0, 0))
    assert path.read_bytes() == b"K" + old[0] + boulder + b"".join(old[2:6]) + salida + b"\x82"
    ds = gdal.OpenEx(str(path), gdal.OF_VECTOR)
    assert ds.GetLayer(0).GetFeatureCount() == 7


def test_appending_keeps_the_records_layout_and_longitudes_positive_west(examples_dir, tmp_path):
    path = tmp_path / "long.pst"
    path.write_bytes(record_file(long_posts(2)))
    ds = gdal.OpenEx(str(path), gdal.OF_VECTOR | gdal.OF_UPDATE, open_options=["LONGITUDE=EAST_POSITIVE"])
    layer = ds.GetLayer(0)
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("NAME", "NEW")
    f.SetField("V298", 7.5)
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-104.5 39.5)"))
    layer.CreateFeature(f)
    first = layer.GetFeature(1)
    first.SetField("V1", 16777217)
    with messages() as said:
        layer.SetFeature(first)
    assert said == [(gdal.CE_Warning, f"{path}: feature 1 (S0): V1 16777217 is not a 32-bit real; written as "
                                      "16777216 (further ones of this kind are not reported)")]
    ds = None
    assert path.read_bytes() == record_file([post(b"S0", 0, 1, 16777216, *range(3, 300)), long_posts(2)[1],
                                             post(b"NEW", 104.5, 39.5, *([0] * 297 + [7.5]))])

    # ogr2ogr -append, with the layer named as the file names it.
    copy = tmp_path / "twice.pst"
    shutil.copy(examples_dir / "posts.bin", copy)
    subprocess.run(["ogr2ogr", "-append", "-nln", "twice", str(copy), str(examples_dir / "posts.bin")], check=True)
    once = (examples_dir / "posts.bin").read_bytes()
    assert copy.read_bytes() == once[:-1] + once[1:]


def test_update_and_read_opens_in_gdals_programs_say_nothing(examples_dir):
    path = str(examples_dir / "posts.bin")
    run = subprocess.run(["ogrinfo", "-so", path, "posts"], capture_output=True, text=True, check=True)
    assert run.stderr == "" and "Feature Count: 6" in run.stdout


@pytest.mark.parametrize("ext", ["bin", "pst", "xyz"])
def test_output_names_are_not_taken_from_gdal_without_a_driver_named(tmp_path, ext):
    src = tmp_path / "in.csv"
    src.write_text("name,x,y\nA,1,2\n")
    (tmp_path / "no plugin").mkdir()
    runs = []
    for env in (dict(os.environ), dict(os.environ, GDAL_DRIVER_PATH=str(tmp_path / "no plugin"))):
        run = subprocess.run(["ogr2ogr", str(tmp_path / f"out.{ext}"), str(src)], capture_output=True, text=True,
                             env=env)
        runs.append((run.returncode, run.stderr, (tmp_path / f"out.{ext}").exists()))
    assert runs[0] == runs[1]
    drivers = subprocess.run(["ogrinfo", "--formats"], capture_output=True, text=True, check=True).stdout
    assert "StationRec" in drivers


@pytest.mark.parametrize("name", ["posts.bin", "points.bin"])
@pytest.mark.parametrize("fmt,ext,opts", [("GeoJSON", "geojson", []), ("GPKG", "gpkg", []),
                                          ("CSV", "csv", ["-lco", "GEOMETRY=AS_WKT"]),
                                          ("ESRI Shapefile", "shp", [])])
def test_ogr2ogr_round_trips_give_the_file_back_byte_for_byte(examples_dir, tmp_path, name, fmt, ext, opts):
    there = tmp_path / f"s.{ext}"
    subprocess.run(["ogr2ogr", "-f", fmt, *opts, str(there), str(examples_dir / name)], check=True)
    kind = "POINT" if name == "points.bin" else "POST"
    back = tmp_path / "back.bin"
    oo = ["-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"] \
        if fmt == "CSV" else []
    run = subprocess.run(["ogr2ogr", "-f", "StationRec", "-dsco", f"RECORDS={kind}", *oo, str(back), str(there)],
                         capture_output=True, text=True, check=True)
    assert back.read_bytes() == (examples_dir / name).read_bytes()
    # Nothing is reported lost (a shapefile of points has a field FID of its own, which is).
    assert "Warning" not in run.stderr or (fmt, name) == ("ESRI Shapefile", "points.bin")


NAMES = [
    # name in the layer, the 8 bytes written
    ("THUNERSÉE", "THUNERS ".encode()),
    ("ZÜRICH", "ZÜRICH ".encode()),
    ("ΑΘΗΝΑ", "ΑΘΗΝ".encode()),
    ("東京都庁", "東京 ".encode() + b" "),
    ("BERN", b"BERN    "),
]


def test_names_are_utf8_cut_between_characters_and_the_cut_is_named(tmp_path):
    src = tmp_path / "names.csv"
    src.write_text("name,x,y\n" + "".join(f"{n},1,2\n" for n, _ in NAMES), encoding="utf-8")
    out = tmp_path / "names.pst"
    run = subprocess.run(["ogr2ogr", "-f", "StationRec", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                          "-oo", "KEEP_GEOM_COLUMNS=NO", str(out), str(src)], capture_output=True, text=True, check=True)
    data = out.read_bytes()
    assert [data[2 + 42 * i:10 + 42 * i] for i in range(len(NAMES))] == [b for _, b in NAMES]
    assert run.stderr.count("Warning") == 1
    assert (f"{out}: feature 1 (THUNERSÉE): name is cut to the 8 bytes of a name, \"THUNERS\" "
            "(further ones of this kind are not reported)") in run.stderr
    ds = gdal.OpenEx(str(out), gdal.OF_VECTOR)
    assert [f.GetField("NAME") for f in ds.GetLayer(0)] == ["THUNERS", "ZÜRICH", "ΑΘΗΝ", "東京", "BERN"]


def test_names_that_are_not_utf8_are_read_as_latin1(tmp_path):
    path = tmp_path / "latin1.pst"
    path.write_bytes(record_file([post(b"Z\xdcRICH", 1, 2), post(b"THUNERS\xc3", 1, 2)]))
    ds = gdal.OpenEx(str(path), gdal.OF_VECTOR)
    layer = ds.GetLayer(0)
    assert layer.TestCapability(ogr.OLCStringsAsUTF8)
    assert [f.GetField("NAME") for f in layer] == ["ZÜRICH", "THUNERSÃ"]


def new_layer(path, fields, options=()):
    ds = gdal.GetDriverByName("StationRec").Create(str(path), 0, 0, 0, gdal.GDT_Unknown, list(options))
    layer = ds.CreateLayer("s", None, ogr.wkbPoint)
    for name, kind in fields:
        assert layer.CreateField(ogr.FieldDefn(name, kind)) == 0
    return ds, layer


def add(layer, x, y, **values):
    f = ogr.Feature(layer.GetLayerDefn())
    for k, v in values.items():
        f.SetField(k, v)
    f.SetGeometry(ogr.CreateGeometryFromWkt(f"POINT ({x!r} {y!r})"))
    layer.CreateFeature(f)


def test_in_strict_mode_fields_a_record_cannot_hold_are_refused(tmp_path):
    ds, layer = new_layer(tmp_path / "s.pst", [("NAME", ogr.OFTString)] + [(f"v{i}", ogr.OFTReal) for i in range(6)])
    cases = [(ogr.FieldDefn("v7", ogr.OFTReal), "field v7: a post record holds six values"),
             (ogr.FieldDefn("label", ogr.OFTString), "field label: a post record holds one text, the name"),
             (ogr.FieldDefn("when", ogr.OFTDate), "field when: a post record holds a name and numbers only")]
    for field, message in cases:
        with pytest.raises(RuntimeError, match=message):
            layer.CreateField(field, approx_ok=0)
    assert layer.GetLayerDefn().GetFieldCount() == 7
    wide = ogr.FieldDefn("NAME", ogr.OFTString)
    wide.SetWidth(20)
    _, fresh = new_layer(tmp_path / "t.pst", [])
    with pytest.raises(RuntimeError, match="field NAME: a name holds 8 bytes"):
        fresh.CreateField(wide, approx_ok=0)


def test_what_a_record_does_not_hold_is_warned_about_by_name_once(tmp_path):
    path = tmp_path / "w.pst"
    ds, layer = new_layer(path, [("NAME", ogr.OFTString), ("label", ogr.OFTString)] +
                          [(f"v{i}", ogr.OFTInteger64) for i in range(1, 8)])
    with messages() as said:
        add(layer, 105.9981, 38.5347, NAME="SALIDA", v1=2164, v2=16777216)   # all held
        add(layer, 0.1234567891, 1.5, NAME="A", v1=16777217, v2=16777219)     # x and v1, v2 not
        add(layer, 0.1234567891, 1.5, NAME="B", v1=16777219)                 # reported already
        ds = None
    assert [(c, t.replace(f"{path}: ", "")) for c, t in said] == [
        (gdal.CE_Warning, "a post record holds a name and six values; the fields label, v7 are not written"),
        (gdal.CE_Warning, "feature 2 (A): x 0.1234567891 is not a 32-bit real; written as 0.12345679 "
                          "(further ones of this kind are not reported)"),
        (gdal.CE_Warning, "feature 2 (A): v1 16777217 is not a 32-bit real; written as 16777216 "
                          "(further ones of this kind are not reported)"),
        (gdal.CE_Warning, "feature 2 (A): v2 16777219 is not a 32-bit real; written as 16777220 "
                          "(further ones of this kind are not reported)"),
    ]
    data = path.read_bytes()
    reals = [struct.unpack("<8f", data[10 + 42 * i:42 + 42 * i]) for i in range(3)]
    assert reals[0][:4] == (f32(105.9981), f32(38.5347), 2164.0, 16777216.0)
    assert reals[1][:4] == (f32(0.1234567891), 1.5, 16777216.0, 16777220.0)


def test_west_positive_longitudes_open_and_write_east_positive(examples_dir, tmp_path):
    src = str(examples_dir / "posts.bin")
    ds = gdal.OpenEx(src, gdal.OF_VECTOR, open_options=["LONGITUDE=EAST_POSITIVE"])
    denver = ds.GetLayer(0).GetFeature(1)
    assert denver.GetField("NAME") == "DENVER"
    assert denver.GetGeometryRef().GetX() == -f32(104.9903)
    gpkg = tmp_path / "geo.gpkg"
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-a_srs", "EPSG:4267", "-oo", "LONGITUDE=EAST_POSITIVE", str(gpkg), src],
                   check=True)
    out = subprocess.run(["ogrinfo", "-q", "-spat", "-105.1", "39.6", "-104.9", "39.8", str(gpkg), "posts"],
                         capture_output=True, text=True, check=True).stdout
    assert "DENVER" in out and "BOULDER" not in out
    back = tmp_path / "back.pst"
    subprocess.run(["ogr2ogr", "-f", "StationRec", "-dsco", "LONGITUDE=EAST_POSITIVE", str(back), str(gpkg)],
                   check=True)
    assert back.read_bytes() == (examples_dir / "posts.bin").read_bytes()
    with pytest.raises(RuntimeError, match="LONGITUDE=WEST: AS_STORED or EAST_POSITIVE"):
        with messages():
            gdal.OpenEx(src, gdal.OF_VECTOR, open_options=["LONGITUDE=WEST"])
