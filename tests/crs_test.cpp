// The coordinate systems of mapconv's projection kinds: the README's PROJ table is the table's
// own, the parameters of a run become the right texts, the sidecar's name and its replacement
// follow the rules GIS readers rely on, and the SRS of a grid's .aux.xml is read as GDAL wrote it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "gridwin/srs.h"
#include "mapconv/crs.h"
#include "recio/locks.h"

namespace {

namespace fs = std::filesystem;
using namespace mapconv;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(crs_table, the_readme_proj_table_is_the_one_the_sidecars_are_made_from) {
  const std::string readme = read_all(fs::path(SUITE_SOURCE_DIR) / "README.md");
  std::size_t rows = 0;
  for (int kind = 1; kind <= 9; ++kind) {
    const std::string row = "| " + std::string(crs::label(kind)) + " | `" +
                            crs::proj_string(kind, crs::placeholders(kind)) + "` |";
    EXPECT_NE(readme.find(row + "\n"), std::string::npos) << "README.md has no row\n" << row;
    ++rows;
  }
  // Nothing else in the table: its separator line and one row per kind.
  std::size_t at = readme.find("| `iproj` | PROJ string");
  ASSERT_NE(at, std::string::npos);
  std::size_t n = 0;
  for (std::size_t line = readme.find('\n', at) + 1; readme[line] == '|'; line = readme.find('\n', line) + 1) ++n;
  EXPECT_EQ(n, rows + 1);
}

TEST(crs_table, iproj_outside_one_to_nine_is_the_polyconic) {
  for (int iproj : {0, 10, -3}) EXPECT_EQ(crs::kind_of(iproj), 1) << iproj;
  for (int iproj = 1; iproj <= 9; ++iproj) EXPECT_EQ(crs::kind_of(iproj), iproj);
}

// The texts of a run: its angles exactly as 32-bit values, its unit from sca, the base northing
// as a false northing only where the projection's origin is fixed.
TEST(crs_texts, a_run_gives_exact_angles_its_unit_and_its_origin) {
  crs::run_values v;
  v.iproj = 1;
  v.baslat = 37.5f;
  v.cm = -105.25f;
  v.base_northing = 4150.5f;
  auto t = crs::texts_of(v);
  ASSERT_TRUE(t);
  EXPECT_EQ(crs::proj_string(1, *t), "+proj=poly +lat_0=37.5 +lon_0=-105.25 +ellps=clrk66 +units=km");
  EXPECT_NE(crs::wkt(1, *t).find("PARAMETER[\"false_northing\",0]"), std::string::npos);

  v.baslat = 37.1f;  // not a 32-bit value: the one the run used, to the last digit
  EXPECT_EQ(crs::texts_of(v)->lat0, "37.099998474121094");

  v.iproj = 3;
  v.base_northing = 2000.25f;
  t = crs::texts_of(v);
  EXPECT_EQ(t->false_northing, "-2000.25");
  EXPECT_EQ(crs::proj_string(3, *t),
            "+proj=merc +lon_0=-105.25 +k_0=1 +y_0=-2000250 +a=6378206 +b=6356584 +units=km");

  v.iproj = 8;
  v.baslat = -70.0f;
  v.base_northing = 2000.0f;
  v.sca = 1.0f;
  t = crs::texts_of(v);
  EXPECT_EQ(crs::proj_string(8, *t),
            "+proj=stere +lat_0=-90 +lon_0=-105.25 +k_0=1 +y_0=-2000 +ellps=GRS67 +units=m");
}

TEST(crs_texts, the_unit_is_the_decimal_sca_was_written_as) {
  struct {
    float sca;
    const char* units;
    const char* unit_metres;
  } cases[] = {
      {0.001f, "+units=km", "1000"},
      {1.0f, "+units=m", "1"},
      {0.01f, "+to_meter=100", "100"},
      {0.5f, "+to_meter=2", "2"},
      {0.0001f, "+to_meter=10000", "10000"},
  };
  for (const auto& c : cases) {
    crs::run_values v;
    v.sca = c.sca;
    auto t = crs::texts_of(v);
    ASSERT_TRUE(t) << c.sca;
    EXPECT_EQ(t->proj_units, c.units) << c.sca;
    EXPECT_EQ(t->unit_metres, c.unit_metres) << c.sca;
  }
  for (float sca : {0.0f, -0.001f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    crs::run_values v;
    v.sca = sca;
    EXPECT_FALSE(crs::texts_of(v)) << sca;
  }
}

TEST(crs_sidecar, its_name_replaces_the_last_extension_of_the_last_component) {
  struct {
    const char* name;
    const char* prj;
  } cases[] = {
      {"stations.pst", "stations.prj"},  {"out", "out.prj"},         {"a.b.xyz", "a.b.prj"},
      {"dir.v1/out", "dir.v1/out.prj"},  {"dir.v1\\out", "dir.v1\\out.prj"},
      {"/tmp/x/OUT.PST", "/tmp/x/OUT.prj"}, {"c:out", "c:out.prj"},
  };
  for (const auto& c : cases) EXPECT_EQ(crs::sidecar_name(c.name).value_or("(none)"), c.prj) << c.name;
  for (const char* own : {"x.prj", "dir/X.PRJ", "x.Prj"}) EXPECT_FALSE(crs::sidecar_name(own)) << own;
}

class scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("crs_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(scratch, a_sidecar_replaces_an_older_one_whole_and_leaves_no_temporary) {
  const std::string prj = (dir / "a.prj").string();
  { std::ofstream(prj) << std::string(5000, 'x'); }
  EXPECT_FALSE(crs::replace_file(prj, "PROJCS[]\n"));
  EXPECT_EQ(read_all(prj), "PROJCS[]\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(scratch, a_sidecar_that_cannot_be_written_says_why_and_leaves_nothing_that_misleads) {
  // The folder is missing: nothing is written, the reason comes back.
  EXPECT_TRUE(crs::replace_file((dir / "no" / "a.prj").string(), "PROJCS[]"));
  // A folder in the sidecar's place cannot be replaced; it is not removed either.
  fs::create_directories(dir / "b.prj" / "inside");
  EXPECT_TRUE(crs::replace_file((dir / "b.prj").string(), "PROJCS[]"));
  EXPECT_TRUE(fs::is_directory(dir / "b.prj" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "b.prj.new~"));
}

// A run whose sidecar another run is writing (two outputs that differ only in their extension)
// leaves the sidecar and its temporary to that run.
TEST_F(scratch, a_sidecar_another_program_writes_is_left_to_it) {
  const std::string prj = (dir / "a.prj").string();
  { std::ofstream(prj) << "older"; }
  {
    const recio::detail::name_lock other(prj + ".new~");
    ASSERT_FALSE(other.refused());
    EXPECT_EQ(crs::replace_file(prj, "PROJCS[]\n").value_or("(written)"), "another program is writing it at the same time");
    EXPECT_EQ(read_all(prj), "older");
  }
  fs::remove(prj + ".new~");
  EXPECT_FALSE(crs::replace_file(prj, "PROJCS[]\n"));
  EXPECT_EQ(read_all(prj), "PROJCS[]\n");
}

TEST_F(scratch, a_file_is_read_whole_up_to_its_limit) {
  const std::string f = (dir / "f").string();
  { std::ofstream(f) << "0123456789"; }
  EXPECT_EQ(crs::read_file(f, 10).value_or("(none)"), "0123456789");
  EXPECT_FALSE(crs::read_file(f, 9));
  EXPECT_FALSE(crs::read_file((dir / "missing").string(), 10));
}

}  // namespace

namespace {

TEST(grid_srs, the_srs_of_an_aux_xml_is_the_root_child_with_its_references_decoded) {
  struct {
    const char* xml;
    const char* srs;  // nullptr: none
  } cases[] = {
      {"<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">PROJCS[&quot;x&quot;,UNIT[&quot;m&quot;,1]]</SRS>\n"
       "  <Metadata><MDI key=\"SRS\">no</MDI></Metadata>\n</PAMDataset>\n",
       "PROJCS[\"x\",UNIT[\"m\",1]]"},
      {"<?xml version=\"1.0\"?><!-- <SRS>no</SRS> --><PAMDataset note=\"a>b\"><SRS>A&amp;B &#x41;&#66;&lt;&gt;&apos;"
       "</SRS></PAMDataset>",
       "A&B AB<>'"},
      {"<PAMDataset><SRS>\n  GEOGCS[&quot;\xc3\xa9&#xE9;&quot;]\n</SRS></PAMDataset>", "GEOGCS[\"\xc3\xa9\xc3\xa9\"]"},
      {"<PAMDataset><SRS><![CDATA[PROJCS[\"a<b\"]]]></SRS></PAMDataset>", "PROJCS[\"a<b\"]"},
      {"<PAMDataset><PAMRasterBand band=\"1\"><SRS>x</SRS></PAMRasterBand></PAMDataset>", nullptr},
      {"<PAMDataset><SRSX>x</SRSX></PAMDataset>", nullptr},
      {"<PAMDataset><SRS/></PAMDataset>", nullptr},
      {"<PAMDataset><SRS>  \n </SRS></PAMDataset>", nullptr},
      {"<PAMDataset><SRS>a &foo; b</SRS></PAMDataset>", nullptr},
      {"<PAMDataset><SRS>a &#0; b</SRS></PAMDataset>", nullptr},
      {"<PAMDataset><SRS>PROJCS[", nullptr},
      {"<PAMDataset note=\"unclosed><SRS>x</SRS></PAMDataset>", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = gridwin::srs_of_aux(c.xml);
    if (c.srs == nullptr) EXPECT_FALSE(got) << c.xml << "\ngave " << got.value_or("");
    else EXPECT_EQ(got.value_or("(none)"), c.srs) << c.xml;
  }
}

}  // namespace
