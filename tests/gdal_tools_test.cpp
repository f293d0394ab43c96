// GDAL's own programs with the plugin loaded from the build (GDAL_DRIVER_PATH): the README's
// section on GIS tools run again command by command, every grid of the examples to GeoTIFF and
// back, station files to GeoJSON and back, GDAL's window cut against gridwin's, damaged files
// refused with a non-zero status, and the install into GDAL's plugin folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace testsupport;

const std::string source_dir = SUITE_SOURCE_DIR;
const std::string examples = source_dir + "/examples";

class plugin_env : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("GDAL_DRIVER_PATH", SUITE_GDAL_PLUGIN_DIR, 1);
    // The programs of the build first, then the system's Python with GDAL's bindings.
    const std::string path = std::string(SUITE_BIN_DIR) + ":/usr/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
  }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new plugin_env);

// A shell command in `dir`, its standard output and error together.
run_result sh(const std::string& command, const std::string& dir) {
  return run_process("/bin/bash", "", {"-c", command + " 2>&1"}, dir);
}

std::string without_cr(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '\r') r += c;
  return r;
}

// Lines without their trailing blanks (GDAL ends some lines with one).
std::string trimmed_lines(const std::string& s) {
  std::string r, line;
  for (char c : without_cr(s) + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    r += line + "\n";
    line.clear();
  }
  return r.substr(0, r.size() - 1);
}

class work_copy : public ::testing::Test {
 protected:
  void SetUp() override {
    work = dir / "work";
    fs::copy(examples, work, fs::copy_options::recursive);
  }
  scratch_dir dir;
  std::string work;
};

// ---- The README ----

// The README's marked blocks of the section on GIS tools:
//   <!-- gdal-create NAME -->   the fenced block is a file that the following commands use
//   <!-- gdal-transcript -->    "$ command" lines, each followed by what it shows; "$ echo $?"
//                               shows the status of the command before it
struct readme_block {
  bool create = false;
  std::string name, body;
  int line = 0;
};

std::vector<readme_block> gdal_blocks() {
  std::vector<readme_block> blocks;
  std::vector<std::string> lines;
  std::string all = read_file(source_dir + "/README.md"), l;
  for (char c : all + "\n") {
    if (c == '\n') {
      lines.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    readme_block b;
    if (lines[i].rfind("<!-- gdal-create ", 0) == 0) {
      b.create = true;
      b.name = lines[i].substr(17, lines[i].size() - 17 - 4);
    } else if (lines[i] != "<!-- gdal-transcript -->") {
      continue;
    }
    b.line = static_cast<int>(i + 1);
    std::size_t j = i + 1;
    if (j >= lines.size() || lines[j].rfind("```", 0) != 0) {
      ADD_FAILURE() << "README.md:" << b.line << ": no fenced block after the mark";
      continue;
    }
    for (++j; j < lines.size() && lines[j] != "```"; ++j) b.body += lines[j] + "\n";
    blocks.push_back(b);
    i = j;
  }
  return blocks;
}

TEST_F(work_copy, readme_gis_section_runs_as_shown) {
  std::vector<readme_block> blocks = gdal_blocks();
  ASSERT_GE(blocks.size(), 6u);
  for (const readme_block& b : blocks) {
    SCOPED_TRACE("README.md:" + std::to_string(b.line));
    if (b.create) {
      ASSERT_TRUE(write_file(work + "/" + b.name, b.body));
      continue;
    }
    // Commands and what each shows.
    std::vector<std::pair<std::string, std::string>> steps;
    std::string line;
    for (char c : b.body) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), ""});
      else if (!steps.empty()) steps.back().second += line + "\n";
      line.clear();
    }
    ASSERT_FALSE(steps.empty());
    int status = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const auto& [command, shown] = steps[k];
      std::string out;
      if (command == "echo $?") {
        out = std::to_string(status) + "\n";
      } else {
        run_result r = sh(command, work);
        status = r.status;
        out = r.out;
        const bool status_shown = k + 1 < steps.size() && steps[k + 1].first == "echo $?";
        if (!status_shown) {
          EXPECT_EQ(r.status, 0) << command;
        }
      }
      EXPECT_EQ(trimmed_lines(out), trimmed_lines(shown)) << command;
    }
  }
}

// ---- Round trips ----

// Every grid of the examples copied to a grid is byte for byte the original; through GeoTIFF and
// back a grid with a geotransform keeps its header and nodes, and its row leads are 0.0 (GeoTIFF
// has no place for them).
TEST_F(work_copy, every_grid_of_the_examples_copies_whole_and_through_geotiff_keeps_header_and_nodes) {
  int grids = 0;
  for (const auto& e : fs::directory_iterator(work)) {
    if (e.path().extension() != ".grd") continue;
    const std::string g = e.path().filename().string();
    SCOPED_TRACE(g);
    ++grids;
    run_result r = sh("gdal_translate -q -of StdGrid " + g + " " + g + ".copy && cmp " + g + " " + g + ".copy", work);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string grid = read_file(work + "/" + g);
    if (grid.substr(1 + 1 + 80, 4) == std::string(4, '\0')) continue;  // dx 0.0: placed by column coordinates
    r = sh("gdal_translate -q " + g + " " + g + ".tif && gdal_translate -q -of StdGrid " + g + ".tif " + g + ".back", work);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string back = read_file(work + "/" + g + ".back"), leads_zero = grid;
    ASSERT_EQ(back.size(), grid.size());
    const auto word = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(grid[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(grid[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(grid[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(grid[at + 3])) << 24;
    };
    const std::size_t ncol = word(2 + 64), nrow = word(2 + 68), nval = word(2 + 72);
    const std::size_t row = 4 * (1 + ncol * nval), framed = row + 2 * ((row + 127) / 128);
    for (std::size_t i = 0; i < nrow; ++i) leads_zero.replace(1 + 94 + i * framed + 1, 4, 4, '\0');
    EXPECT_EQ(back, leads_zero);
  }
  EXPECT_GE(grids, 2);
}

TEST_F(work_copy, station_files_go_to_geojson_and_back_byte_for_byte) {
  for (const char* f : {"posts.bin:back.pst", "points.bin:back.xyz"}) {
    const std::string in = std::string(f).substr(0, std::string(f).find(':'));
    const std::string back = std::string(f).substr(in.size() + 1);
    SCOPED_TRACE(in);
    run_result r = sh("ogr2ogr -f GeoJSON " + in + ".geojson " + in + " && ogr2ogr -f StationRec " + back + " " + in +
                          ".geojson && cmp " + in + " " + back,
                      work);
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

// A window cut through GDAL holds the nodes and header that gridwin's own cut of it holds; only
// the row leads differ, which GDAL does not carry into a window.
TEST_F(work_copy, a_window_cut_through_gdal_is_gridwins_window_but_for_the_row_leads) {
  run_result cut = run_process(program_path("gridwin"), "grid.grd\nyes\nwin.grd\n2 3 2 4\n", {}, work);
  ASSERT_EQ(cut.status, 0) << cut.out;
  run_result r = sh("gdal_translate -q -of StdGrid -srcwin 1 1 3 2 grid.grd gdalwin.grd", work);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string a = read_file(work + "/win.grd"), b = read_file(work + "/gdalwin.grd");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 1u + 94 + 2 * 18 + 1);
  EXPECT_EQ(a.substr(0, 95), b.substr(0, 95)) << "headers";
  for (std::size_t row : {95u, 95u + 18}) {
    EXPECT_EQ(a.substr(row + 5, 13), b.substr(row + 5, 13)) << "nodes of the row at " << row;
    EXPECT_EQ(b.substr(row + 1, 4), std::string(4, '\0')) << "GDAL's row lead";
  }
}

// ---- Errors ----

TEST_F(work_copy, damaged_files_end_gdals_programs_with_an_error_naming_them) {
  std::string grid = read_file(work + "/grid.grd");
  write_file(work + "/cut.grd", grid.substr(0, grid.size() - 10));
  std::string posts = read_file(work + "/posts.bin");
  write_file(work + "/cut.pst", posts.substr(0, posts.size() - 10));
  for (const char* command : {"gdalinfo cut.grd", "gdal_translate cut.grd out.tif", "ogrinfo -al cut.pst"}) {
    SCOPED_TRACE(command);
    run_result r = sh(command, work);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(command).substr(std::string(command).find(" cut.") + 1, 7)), std::string::npos)
        << r.out;
  }
  EXPECT_FALSE(file_exists(work + "/out.tif"));
  EXPECT_EQ(read_file(work + "/cut.grd"), grid.substr(0, grid.size() - 10)) << "the input is never changed";
}

// ---- Install ----

TEST(gdal_install, the_plugin_goes_into_gdals_plugin_folder_under_the_prefix_with_its_page) {
  scratch_dir prefix;
  run_result r = run_process(SUITE_CMAKE_COMMAND, "", {"--install", SUITE_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string plugin = prefix / (std::string(SUITE_GDAL_INSTALL_DIR) + "/gdal_StdGrid.so");
  EXPECT_TRUE(file_exists(plugin)) << plugin;
  EXPECT_EQ(read_file(prefix / "share/man/man7/gdal_StdGrid.7"), read_file(source_dir + "/man/gdal_StdGrid.7"));
  // GDAL loads it from there.
  run_result info = run_process("/bin/bash", "",
                                {"-c", "GDAL_DRIVER_PATH='" + fs::path(plugin).parent_path().string() +
                                           "' gdalinfo --format StdGrid 2>&1"});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("Short Name: StdGrid"), std::string::npos) << info.out;
}

TEST(gdal_manual, the_page_renders_without_warnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  run_result r = run_process("/bin/bash", "", {"-c", "groff -man -Tutf8 -ww -z '" + source_dir + "/man/gdal_StdGrid.7' 2>&1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
