"""A grid cut by gridwin keeps the coordinate system kept beside the grid it was cut from: the
cut gets a .prj of the same coordinate system, from the grid's .prj or from the SRS of its
.aux.xml, and nothing else of the .aux.xml. The console and the cut's bytes stay as they were."""
import shutil

import pytest

osr = pytest.importorskip("osgeo.osr")
osr.UseExceptions()

CUT = ["grid.grd", "yes", "cut.grd", "2 3 2 4"]


def utm13():
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(26913)
    return srs


def aux_xml(wkt):
    """An .aux.xml as GDAL writes it: the SRS, the dataset's metadata and band statistics."""
    escaped = wkt.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return ("<PAMDataset>\n"
            f'  <SRS dataAxisToSRSAxisMapping="1,2">{escaped}</SRS>\n'
            '  <Metadata>\n    <MDI key="NOTE">whole grid</MDI>\n  </Metadata>\n'
            '  <PAMRasterBand band="1">\n    <Metadata>\n'
            '      <MDI key="STATISTICS_MEAN">6.5</MDI>\n    </Metadata>\n  </PAMRasterBand>\n'
            "</PAMDataset>\n")


@pytest.fixture
def plain_cut(work, run_program):
    """The console and the bytes of the cut of a grid without a coordinate system."""
    run = run_program("gridwin", CUT, cwd=work)
    assert run.returncode == 0, run.stderr
    assert not (work / "cut.prj").exists()
    screen, cut = run.stdout, (work / "cut.grd").read_bytes()
    (work / "cut.grd").unlink()
    return screen, cut


def test_a_prj_beside_the_grid_is_copied_beside_the_cut(work, run_program, plain_cut):
    text = utm13().ExportToWkt()  # no line end, as many .prj files have none
    (work / "grid.prj").write_text(text)
    (work / "cut.prj").write_text("an older cut's coordinate system " * 50)
    run = run_program("gridwin", CUT, cwd=work)
    assert (run.stdout, (work / "cut.grd").read_bytes()) == plain_cut
    assert (work / "cut.prj").read_text() == text
    assert not (work / "cut.grd.aux.xml").exists()


def test_the_srs_of_an_aux_xml_goes_to_the_cut_and_its_statistics_do_not(work, run_program, plain_cut):
    (work / "grid.prj").write_text(osr.SRS_WKT_WGS84_LAT_LONG)  # the .aux.xml comes first, as in GDAL
    (work / "grid.grd.aux.xml").write_text(aux_xml(utm13().ExportToWkt()))
    run = run_program("gridwin", CUT, cwd=work)
    assert (run.stdout, (work / "cut.grd").read_bytes()) == plain_cut
    carried = osr.SpatialReference()
    carried.SetFromUserInput((work / "cut.prj").read_text())
    assert carried.IsSame(utm13())
    assert not (work / "cut.grd.aux.xml").exists()


def test_without_a_coordinate_system_or_a_new_grid_nothing_is_written(work, run_program):
    run = run_program("gridwin", ["grid.grd", "no", "1 1 1 1", "0 0 0 0"], cwd=work)
    assert run.returncode == 0
    (work / "grid.prj").write_text(osr.SRS_WKT_WGS84_LAT_LONG)
    before = sorted(p.name for p in work.iterdir())
    run = run_program("gridwin", ["grid.grd", "no", "1 1 1 1", "0 0 0 0"], cwd=work)
    assert run.returncode == 0
    assert sorted(p.name for p in work.iterdir()) == before


def test_the_cut_never_writes_over_the_grids_own_files(work, run_program):
    (work / "grid.prj").write_text(osr.SRS_WKT_WGS84_LAT_LONG)
    (work / "grid.grd.aux.xml").write_text(aux_xml(utm13().ExportToWkt()))
    run = run_program("gridwin", ["grid.grd", "yes", "grid.cut", "2 3 2 4"], cwd=work)
    assert run.returncode == 0, run.stderr
    assert (work / "grid.prj").read_text() == osr.SRS_WKT_WGS84_LAT_LONG


def test_a_sidecar_that_cannot_be_written_is_told_and_the_cut_is_whole(work, run_program, plain_cut):
    shutil.copy(work / "grid.grd", work / "src.grd")
    (work / "src.prj").write_text(osr.SRS_WKT_WGS84_LAT_LONG)
    (work / "cut.prj" / "inside").mkdir(parents=True)
    run = run_program("gridwin", ["src.grd", "yes", "cut.grd", "2 3 2 4"], cwd=work)
    assert run.returncode == 0
    assert "coordinate system not written: cut.prj (" in run.stdout
    assert (work / "cut.grd").read_bytes() == plain_cut[1]
