// The GDAL drivers in this process: grids as rasters and station files as layers, read through
// GDAL's virtual files, damaged files refused with an error, other formats left to their own
// drivers, grids and stations written, and two grids read from two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_vsi.h"
#include "gdal/drivers.h"
#include "gdal/guard.h"
#include "gdal_priv.h"
#include "ogrsf_frmts.h"
#include "ogr_spatialref.h"
#include "record_bytes.h"
#include "testing/files.h"

namespace {

using namespace recordbytes;

// SUITE_SOURCE_DIR has to be a string literal supplied by the build. The trailing slash lets tests
// append a bare file name.
const std::string examples = std::string(SUITE_SOURCE_DIR) + "/examples/";

// GDAL keeps one driver list for the whole process, so registration is done once before the first
// test rather than in each one.
class gdal_env : public ::testing::Environment {
 public:
  void SetUp() override {
    // This has to come before GDALAllRegister, which is the call that looks for plugins; set
    // afterwards it would change nothing.
    CPLSetConfigOption("GDAL_DRIVER_PATH", "disable");  // no installed plugin in the way
    GDALAllRegister();
    suitegdal::register_grid_driver();
    suitegdal::register_station_driver();
  }
};
// The initializer of this namespace-scope constant does the registration, before main can start
// the tests. GoogleTest takes ownership of the environment and deletes it itself, so the pointer
// must not be deleted here.
const auto* const env = ::testing::AddGlobalTestEnvironment(new gdal_env);

// Bytes as a file of GDAL's memory file system.
std::string mem_file(const std::string& name, const std::string& bytes) {
  // Mode "wb" empties a file that is already there, so a test may write one name again and again.
  // The path is returned, and removing the file with VSIUnlink is the caller's part.
  const std::string path = "/vsimem/" + name;
  VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  // With an element size of 1 the return value counts bytes, so it can be compared with the size;
  // for an empty string both are 0.
  EXPECT_EQ(VSIFWriteL(bytes.data(), 1, bytes.size(), f), bytes.size());
  VSIFCloseL(f);
  return path;
}

// Returns a copy of the whole memory file. A path that does not exist gives an empty string, so a
// comparison with expected bytes fails cleanly instead of reading a null pointer. A dataset still
// being written should be closed first, or its last bytes may not be in the file yet.
std::string mem_bytes(const std::string& path) {
  vsi_l_offset n = 0;
  // FALSE leaves the buffer with the memory file; only the copy made on the next line outlives it.
  GByte* p = VSIGetMemFileBuffer(path.c_str(), &n, FALSE);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<char*>(p), static_cast<std::size_t>(n));
}

// Gives exactly n bytes: n blanks are appended first, so the cut always has enough to take.
// text("TEST", 8) is TEST and four blanks, and a longer text loses its tail.
std::string text(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A grid header record.
std::string header(const std::string& title, const std::string& ident, std::int32_t ncol, std::int32_t nrow,
                   std::int32_t nval, float x0, float dx, float y0, float dy) {
  // The lengths add up to 56 + 8 + 3 * 4 + 4 * 4 = 92 bytes. Framed with one length byte on each
  // side that is 94, which is where the offset 1 + 94 of the first row comes from in the tests
  // below.
  return text(title, 56) + text(ident, 8) + i32(ncol) + i32(nrow) + i32(nval) + f32(x0) + f32(dx) + f32(y0) +
         f32(dy);
}

// A grid of ncol x nrow nodes with nval values each: value v of column j, row i is
// i * 100 + j + v / 10 (1-based), row i leads with -i.
std::vector<std::string> grid_records(int ncol, int nrow, int nval, float dx = 2.0f) {
  // Element 0 is the header, so in a regular grid element i is row i. With dx 0 the column
  // coordinates take element 1 and each row moves one further.
  std::vector<std::string> recs{header("test grid", "TEST", ncol, nrow, nval, 10.0f, dx, 20.0f, -1.0f)};
  // A dx of 0 marks columns placed by coordinates, which stand in a record of their own between
  // header and rows. The coordinates are the squares 1, 4, 9 and so on, so their spacing is
  // uneven.
  if (dx == 0.0f) {
    std::vector<float> c;
    for (int j = 1; j <= ncol; ++j) c.push_back(static_cast<float>(j * j));
    recs.push_back(reals(c));
  }
  for (int i = 1; i <= nrow; ++i) {
    // The lead is the row's first real, ahead of the node values, so a row holds 1 + ncol * nval
    // reals: 7 reals or 28 bytes for 3 columns of 2 values.
    std::vector<float> row{static_cast<float>(-i)};
    for (int j = 1; j <= ncol; ++j)
      for (int v = 1; v <= nval; ++v) row.push_back(static_cast<float>(i * 100 + j) + static_cast<float>(v) / 10);
    recs.push_back(reals(row));
  }
  return recs;
}

float node(int i, int j, int v) { return static_cast<float>(i * 100 + j) + static_cast<float>(v) / 10; }

// Closing is what makes GDAL flush a dataset, so resetting a dataset_ptr is how the tests finish a
// file before looking at its bytes. unique_ptr does not call this for a null pointer, so a failed
// open needs no special care.
struct dataset_closer {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using dataset_ptr = std::unique_ptr<GDALDataset, dataset_closer>;

dataset_ptr open_raster(const std::string& path) {
  // The null-ended list limits the open to the grid driver, so a null result means that this
  // driver refused the file and not that another one took it.
  const char* const only[] = {suitegdal::grid_driver_name, nullptr};
  return dataset_ptr(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, only));
}
// Unlike open_raster this names no driver, so a station file also has to win against the other
// vector drivers registered in the process.
dataset_ptr open_vector(const std::string& path) {
  return dataset_ptr(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_VERBOSE_ERROR));
}

// Reads a window at full resolution. Bands count from 1 but x and y from 0, so column j of row i
// is at x = j - 1, y = i - 1. The buffer starts as zeros, and the outcome is reported only through
// err; a caller that leaves err out sees a failure as wrong values.
std::vector<float> read_band(GDALDataset* ds, int band, int x, int y, int w, int h, CPLErr* err = nullptr) {
  std::vector<float> v(static_cast<std::size_t>(w) * h);
  CPLErr e = ds->GetRasterBand(band)->RasterIO(GF_Read, x, y, w, h, v.data(), w, h, GDT_Float32, 0, 0, nullptr);
  if (err) *err = e;
  return v;
}

// A missing item becomes a visible word, so that it can be told from an item whose value is empty
// and several lookups can be joined into one comparison.
std::string md(GDALDataset* ds, const char* name, const char* domain = "") {
  const char* v = ds->GetMetadataItem(name, domain);
  return v ? v : "(none)";
}

// A metadata domain as one text of its items.
std::string domain_items(GDALDataset* ds, const char* domain) {
  std::string s;
  // GetMetadata returns a null pointer for a domain without items and a null-ended list otherwise,
  // so both ends are tested. The list belongs to the dataset and is not freed here.
  for (char** p = ds->GetMetadata(domain); p != nullptr && *p != nullptr; ++p) s += std::string(*p) + ";";
  return s;
}

// ---- Reading grids ----

TEST(grid_read, examples_give_their_values_placing_and_every_header_item) {
  dataset_ptr g = open_raster(examples + "grid.grd");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->GetRasterXSize(), 4);
  EXPECT_EQ(g->GetRasterYSize(), 3);
  ASSERT_EQ(g->GetRasterCount(), 1);
  EXPECT_EQ(g->GetRasterBand(1)->GetRasterDataType(), GDT_Float32);
  EXPECT_EQ(read_band(g.get(), 1, 0, 0, 4, 3),
            (std::vector<float>{10.5f, 11.25f, 12, 12.75f, 20.5f, 21.25f, 22, 22.75f, 30.5f, 31.25f, 32, 32.75f}));
  double gt[6];
  ASSERT_EQ(g->GetGeoTransform(gt), CE_None);
  // GDAL's geotransform names the corner of the first pixel while a grid places its nodes, so the
  // origin lies half a step before the first node: 98.75 is 100 - 2.5 / 2, and 52.5 is 50 + 5 / 2
  // with dy -5.
  EXPECT_EQ(std::vector<double>(gt, gt + 6), (std::vector<double>{98.75, 2.5, 0, 52.5, 0, -5}));
  // The default domain says what the header holds, once; the rows' leads are a domain of their
  // own, read when it is asked for (one lead alone, or all of them).
  EXPECT_EQ(domain_items(g.get(), ""), "AREA_OR_POINT=Point;IDENT=SURVEY01;TITLE=Bench heights of a small survey grid;");
  // The three lookups show a lead that exists, a lead past the last of the 3 rows, and a lead
  // asked for in the default domain, where it is not listed.
  EXPECT_EQ(md(g.get(), "ROWLEAD_3", "ROWLEADS") + md(g.get(), "ROWLEAD_4", "ROWLEADS") + md(g.get(), "ROWLEAD_1"),
            "3(none)(none)");
  EXPECT_EQ(domain_items(g.get(), "ROWLEADS"), "ROWLEAD_1=1;ROWLEAD_2=2;ROWLEAD_3=3;");
  char** domains = g->GetMetadataDomainList();
  // GetMetadataDomainList hands its list to the caller; TRUE makes the CPLStringList take
  // ownership and free it.
  EXPECT_GE(CPLStringList(domains, TRUE).FindString("ROWLEADS"), 0);

  // A read into a smaller buffer is resampled (nearest node): columns 2 and 4 of rows 1 and 3.
  std::vector<float> small(4);
  // The samples are taken at the middle of each target pixel: across, 0.5 * 2 = 1 and 1.5 * 2 = 3,
  // the second and fourth columns; down, 0.5 * 1.5 = 0.75 and 1.5 * 1.5 = 2.25, the first and
  // third rows.
  ASSERT_EQ(g->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 4, 3, small.data(), 2, 2, GDT_Float32, 0, 0, nullptr), CE_None);
  EXPECT_EQ(small, (std::vector<float>{11.25f, 12.75f, 31.25f, 32.75f}));

  dataset_ptr cc = open_raster(examples + "gridcc.grd");
  ASSERT_TRUE(cc);
  ASSERT_EQ(cc->GetRasterCount(), 2);
  // Both bands of row 3 at once, pixel by pixel, as 64-bit reals.
  std::vector<double> both(6);
  // The spacings are in bytes: 16 from pixel to pixel and 8 from band to band, so band b of pixel
  // p lands at double 2 * p + b, both from 0. The window has one line, so a line spacing of 0,
  // GDAL's default, does not matter.
  ASSERT_EQ(cc->RasterIO(GF_Read, 0, 2, 3, 1, both.data(), 3, 1, GDT_Float64, 2, nullptr, 16, 0, 8, nullptr), CE_None);
  EXPECT_EQ(both, (std::vector<double>{7.5, -7.5, 8.5, -8.5, 9.5, -9.5}));
  EXPECT_EQ(read_band(cc.get(), 1, 0, 1, 3, 1), (std::vector<float>{4.5f, 5.5f, 6.5f}));
  EXPECT_EQ(read_band(cc.get(), 2, 0, 3, 3, 1), (std::vector<float>{-10.5f, -11.5f, -12.5f}));
  EXPECT_NE(cc->GetGeoTransform(gt), CE_None) << "columns placed by coordinates have no geotransform";
  EXPECT_EQ(domain_items(cc.get(), "COLUMNS"), "X0=0;DX=0;Y0=1000;DY=250;COLUMN_1=0;COLUMN_2=150;COLUMN_3=400;");
  EXPECT_EQ(domain_items(cc.get(), ""), "AREA_OR_POINT=Point;IDENT=SURVEY02;TITLE=Two values per node, columns placed by coordinates;");
  EXPECT_EQ(md(g.get(), "DX", "COLUMNS"), "(none)") << "a regular grid's placing is its geotransform";

  // Its geolocation arrays: the column coordinates and the rows' y0 + (i - 1) dy, as GDAL opens them.
  EXPECT_EQ(md(cc.get(), "GEOREFERENCING_CONVENTION", "GEOLOCATION"), "PIXEL_CENTER");
  // Each axis is a raster of its own, opened by the name that the GEOLOCATION domain gives. This
  // open names no driver, as GDAL's own use of the arrays would not.
  for (const char* axis : {"X", "Y"}) {
    SCOPED_TRACE(axis);
    const std::string name = md(cc.get(), (std::string(axis) + "_DATASET").c_str(), "GEOLOCATION");
    EXPECT_EQ(name, "STDGRID:\"" + examples + "gridcc.grd\":" + axis);
    dataset_ptr array(GDALDataset::Open(name.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(array);
    std::vector<double> v(static_cast<std::size_t>(array->GetRasterXSize()));
    ASSERT_EQ(array->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, static_cast<int>(v.size()), 1, v.data(),
                                                static_cast<int>(v.size()), 1, GDT_Float64, 0, 0, nullptr),
              CE_None);
    // The row coordinates follow from the header alone: 1000 + (i - 1) * 250 for the 4 rows. The
    // column coordinates are the 3 stored ones.
    EXPECT_EQ(v, std::string(axis) == "X" ? (std::vector<double>{0, 150, 400}) : (std::vector<double>{1000, 1250, 1500, 1750}));
  }
}

TEST(grid_read, any_width_and_any_band_count) {
  // 7000 x 2 values per row: beyond gridwin's old row buffer, and rows of many segments.
  const std::string p = mem_file("wide.grd", record_file(grid_records(3500, 3, 2)));
  dataset_ptr d = open_raster(p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetRasterCount(), 2);
  // Offset 3497 with a width of 3 ends exactly at the last column, 3500, so the read reaches the
  // last segment of the last row.
  std::vector<float> r = read_band(d.get(), 2, 3497, 2, 3, 1);
  EXPECT_EQ(r, (std::vector<float>{node(3, 3498, 2), node(3, 3499, 2), node(3, 3500, 2)}));
  EXPECT_EQ(md(d.get(), "ROWLEAD_3", "ROWLEADS"), "-3");
  VSIUnlink(p.c_str());
}

TEST(grid_read, a_window_reads_only_its_own_rows_and_checks_the_ends_of_each) {
  // Rows of 400 values take 13 segments. Row 2's last trailing length byte is damaged: a window
  // of row 1 never reads it; a window of row 2's first columns (in its first segment) still
  // meets it, since every row read is checked at both its ends, and so does a window of row 3,
  // which starts where row 2 ends.
  const std::size_t rows_at = 1 + 94, row_framed = 1604 + 2 * 13;
  const std::string good = record_file(grid_records(400, 3, 1));
  std::string holed = good;
  // Two framed rows after rows_at is where row 3 starts, so one byte less is the last trailing
  // length byte of row 2. Its true value would be the 68 bytes of the last segment.
  holed[rows_at + 2 * row_framed - 1] = 7;
  // Row 2 one segment (128 bytes) longer and row 3 as much shorter: the file's size is right and
  // every segment of row 2 after its first is where a row of the right length has one.
  std::vector<std::string> recs = grid_records(400, 3, 1);
  // The two changes cancel out. Row 2 grows to 1732 bytes in 14 segments and row 3 shrinks to 1476
  // bytes in 12, so data and length bytes together stay the same.
  recs[2] += std::string(128, '\x81');
  recs[3].resize(recs[3].size() - 128);
  const std::string shifted = record_file(recs);
  // If the sizes differed, the file could already be refused at opening and the reads below would
  // test nothing.
  ASSERT_EQ(shifted.size(), good.size());
  for (const auto& [name, bytes] : {std::pair{"holed.grd", holed}, std::pair{"shifted.grd", shifted}}) {
    SCOPED_TRACE(name);
    const std::string p = mem_file(name, bytes);
    dataset_ptr d = open_raster(p);
    ASSERT_TRUE(d);
    CPLErr e;
    // Row 1 lies before the damage in both files, so it has to read normally although the dataset
    // holds a bad row.
    EXPECT_EQ(read_band(d.get(), 1, 395, 0, 2, 1, &e), (std::vector<float>{node(1, 396, 1), node(1, 397, 1)}));
    EXPECT_EQ(e, CE_None);
    // Lines count from 0, so these are rows 2 and 3. Both reads must name row 2, the row where the
    // damage is, even when row 3 was asked for.
    for (const int line : {1, 2}) {
      // The quiet handler only keeps the expected message off the console. GDAL still records it,
      // so CPLGetLastErrorMsg works after the handler is popped.
      CPLPushErrorHandler(CPLQuietErrorHandler);
      read_band(d.get(), 1, 5, line, 3, 1, &e);
      CPLPopErrorHandler();
      EXPECT_EQ(e, CE_Failure);
      EXPECT_NE(std::string(CPLGetLastErrorMsg()).find(std::string(name) + ": row 2:"), std::string::npos)
          << CPLGetLastErrorMsg();
    }
    VSIUnlink(p.c_str());
  }
}

TEST(grid_read, offsets_beyond_four_gigabytes) {
  // A sparse file of 4000 x 270000 nodes (4.3 GB): only the header, the first row and the last
  // two rows (a row is read where the one before it ends) are written.
  suitetest::scratch_dir dir;
  const std::string path = dir / "huge.grd";
  const int ncol = 4000, nrow = 270000;
  // The file is put together by hand as record_file would do it: the opening byte, then framed
  // records, with the closing byte written last. The header and its opening byte take 95 bytes.
  std::string head = std::string(1, '\x4B') + record(header("huge", "", ncol, nrow, 1, 0, 1, 0, 1));
  std::vector<float> last(ncol + 1, 0.0f);
  // The same row serves for the first and the last two. Its lead is 7 and its last column 42, so
  // the value read at the end cannot come from the gap, which reads as zeros.
  last[0] = 7.0f;
  last[ncol] = 42.0f;
  const std::string row = record(reals(last));
  // A row of 4001 reals is 16004 bytes in 126 segments, 16256 bytes framed. The last row but one
  // therefore starts at 95 + 269998 * 16256 = 4389087583. The cast comes before the product
  // because the product does not fit 32 bits.
  const std::uint64_t at = head.size() + static_cast<std::uint64_t>(nrow - 2) * row.size();
  ASSERT_GT(at, 1ull << 32);
  // This file goes to disk because a /vsimem file is held in memory at its full length.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(head.data(), 1, head.size(), f);
  std::fwrite(row.data(), 1, row.size(), f);
  // Seeking past the end and writing there leaves a gap that takes little or no disk space on file
  // systems with sparse files. off_t has to be 64 bits wide for this position.
  ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
  std::fwrite(row.data(), 1, row.size(), f);
  std::fwrite(row.data(), 1, row.size(), f);
  std::fputc(0x82, f);
  std::fclose(f);
  dataset_ptr d = open_raster(path);
  ASSERT_TRUE(d) << CPLGetLastErrorMsg();
  EXPECT_EQ(read_band(d.get(), 1, ncol - 1, nrow - 1, 1, 1), std::vector<float>{42.0f});
}

// ---- Damaged grids ----

struct damage {
  const char* what;
  std::string bytes;
  bool opens;        // the damage shows only when the rows are read
  std::string says;  // what the driver's message says (a file it cannot tell as a grid: GDAL's own)
};

std::vector<damage> damaged_grids() {
  const std::vector<std::string> good = grid_records(3, 3, 2);
  // A sound file of 3 rows of 28 bytes: 1 + 94 + 3 * 30 + 1 = 186 bytes. Each case below changes a
  // copy of it or of its records, so one damage is tested at a time.
  const std::string whole = record_file(good);
  auto with = [&](std::size_t at, char b) {
    std::string s = whole;
    s[at] = b;
    return s;
  };
  // Replaces only the header, so its counts disagree with the rows that follow. The huge counts
  // also probe the size arithmetic: 3 * 0x40000000 values of 4 bytes are 3 * 2^32, which would
  // wrap to 0 in 32 bits and look like a row that fits.
  auto headed = [&](std::int32_t ncol, std::int32_t nrow, std::int32_t nval) {
    std::vector<std::string> r = good;
    r[0] = header("bad counts", "", ncol, nrow, nval, 0, 1, 0, 1);
    return record_file(r);
  };
  std::vector<std::string> unequal = good;
  // Row 2 becomes 32 bytes and row 3 becomes 24, framed 34 + 26 = 60, the same as two rows of 30.
  // Only the rows' own length bytes can show the damage.
  unequal[2] += f32(1);                       // row 2 one value longer
  unequal[3].resize(unequal[3].size() - 4);  // row 3 one value shorter: the size still fits
  std::vector<std::string> columns = grid_records(3, 2, 1, 0.0f);
  // The coordinate record of 3 columns should have 12 bytes. Cut to 8 it makes the whole file 4
  // bytes too short, which is why the expected message speaks of the size.
  columns[1].resize(8);
  // The offset of row 2's leading length byte: opening byte, framed header, framed row 1. Its
  // trailing length byte is 29 further on.
  const std::size_t row2 = 1 + 94 + 30;  // rows of 28 bytes take 30
  const std::string shorter = "the file is shorter than its header's 3 rows of 3 x 2 values";
  const std::string more = "the file holds more than its header's rows";
  return {
      {"cut inside the header", whole.substr(0, 50), false, "not recognized as a supported file format"},
      {"cut inside the last row", whole.substr(0, whole.size() - 6), false, shorter},
      {"cut right after the header", whole.substr(0, 1 + 94), false, shorter},
      {"cut after the header's end mark", whole.substr(0, 1 + 94) + "\x82", false, shorter},
      {"more rows than the file holds", headed(3, 4, 2), false, "shorter than its header's 4 rows"},
      {"ncol 1e6", headed(1000000, 3, 2), false, "rows of 1000000 x 2 values are longer than the file"},
      {"a huge ncol", headed(0x7FFFFFFF, 3, 2), false, "rows of 2147483647 x 2 values are longer than the file"},
      {"a huge nval", headed(3, 3, 0x40000000), false, "rows of 3 x 1073741824 values are longer than the file"},
      {"no values per node", headed(3, 3, 0), false, "counts are not those of a grid: ncol 3, nrow 3, nval 0"},
      {"nrow -1", headed(3, -1, 2), false, "counts are not those of a grid: ncol 3, nrow -1, nval 2"},
      {"a bad first-row length byte", with(1 + 94, static_cast<char>(200)), false,
       "row 1: a damaged length byte where a segment should start"},
      {"bytes after the end mark", whole + "xyz", false, more},
      {"the end mark replaced", with(whole.size() - 1, 'x'), false, more},
      {"a short column coordinate record", record_file(columns), false, "shorter than its header's 2 rows"},
      {"a row's trailing length byte", with(row2 + 29, 9), true, "row 2: a segment's trailing length byte differs"},
      {"a length byte above 130", with(row2, static_cast<char>(200)), true, "row 2: a damaged length byte"},
      {"rows of unequal length", record_file(unequal), true, "row 2: the record is not as long as the header's rows"},
  };
}

// An exception of the C++ library inside a driver call never reaches GDAL: the call fails with
// its failure value and a CPLError saying what happened, and a call that returns is untouched.
TEST(driver_edge, exceptions_become_the_calls_failure_and_an_error) {
  // The cases cover an exception with an error number of its own, one derived from std::exception
  // whose text is passed on, and a thrown int that has no text at all.
  struct thrown {
    std::function<void()> raise;
    CPLErrorNum number;
    const char* message;
  };
  const thrown cases[] = {
      {[] { throw std::bad_alloc(); }, CPLE_OutOfMemory, "out of memory"},
      {[] { throw std::length_error("row too long"); }, CPLE_AppDefined, "row too long"},
      {[] { throw 7; }, CPLE_AppDefined, "unexpected failure"},
  };
  for (const thrown& c : cases) {
    // Clears what the previous case left, so that the number and message checked below can only
    // come from this one.
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // The first argument is the value to return when the callable throws. The callable's own
    // CE_None would show that the exception had been lost.
    const CPLErr r = suitegdal::guarded(CE_Failure, [&]() -> CPLErr {
      c.raise();
      return CE_None;
    });
    CPLPopErrorHandler();
    EXPECT_EQ(r, CE_Failure);
    EXPECT_EQ(CPLGetLastErrorNo(), c.number);
    EXPECT_STREQ(CPLGetLastErrorMsg(), c.message);
  }
  CPLErrorReset();
  // 0 is the failure value here, so a result of 42 shows that the callable's value was passed
  // through. The error state was reset just before and has to stay clear.
  EXPECT_EQ(suitegdal::guarded(0, [] { return 42; }), 42);
  EXPECT_EQ(CPLGetLastErrorType(), CE_None);
}

TEST(grid_damage, every_damaged_file_fails_with_an_error_and_no_crash) {
  for (const damage& d : damaged_grids()) {
    SCOPED_TRACE(d.what);
    const std::string p = mem_file("damaged.grd", d.bytes);
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    dataset_ptr ds = open_raster(p);
    CPLErr e = CE_None;
    if (ds) {
      // The loop stops at the first failing band, because a later successful read would overwrite
      // e with CE_None.
      for (int b = 1; b <= ds->GetRasterCount() && e == CE_None; ++b)
        read_band(ds.get(), b, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), &e);
    }
    CPLPopErrorHandler();
    EXPECT_EQ(static_cast<bool>(ds), d.opens);
    // Whether the file failed at opening or at reading, the last error has to be a failure that
    // names the file and says what is wrong.
    EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
    if (ds) {
      EXPECT_EQ(e, CE_Failure);
    }
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("damaged.grd"), std::string::npos) << CPLGetLastErrorMsg();
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find(d.says), std::string::npos) << CPLGetLastErrorMsg();
    // The dataset is closed before its file is removed, and the next case writes the same name
    // again.
    ds.reset();
    if (!d.opens) {
      // The same message when GDAL asks every driver: the file is one of ours, only damaged.
      CPLErrorReset();
      CPLPushErrorHandler(CPLQuietErrorHandler);
      // This time no driver list is passed. The result is checked and closed at once by the
      // temporary dataset_ptr, should some driver open the file after all.
      EXPECT_FALSE(dataset_ptr(GDALDataset::Open(p.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_VERBOSE_ERROR)));
      CPLPopErrorHandler();
      EXPECT_NE(std::string(CPLGetLastErrorMsg()).find(d.says), std::string::npos) << CPLGetLastErrorMsg();
    }
    VSIUnlink(p.c_str());
  }
}

// Rows of 41 values take two segments. Row 2 is one segment shorter and row 3 one longer, so the
// size fits and row 3's last two segments frame as a whole row where row 3 should be: row 3's
// lead, its values and its block are never taken from there, and rows 1 and 4 read as they are.
TEST(grid_damage, a_row_is_believed_only_where_the_row_before_it_ends) {
  std::vector<std::string> recs = grid_records(40, 4, 1);
  // A row here is 164 bytes, segments of 128 and 36, 168 bytes framed. Row 2 shrinks to one
  // segment, 38 bytes framed, and row 3 grows to three, 298 framed; 38 + 298 is again 2 * 168.
  recs[2].resize(recs[2].size() - 128);
  recs[3] += std::string(128, '\0');
  const std::string p = mem_file("shifted.grd", record_file(recs));
  // The damage has to leave the size alone, or the file could be refused before any row is read.
  ASSERT_EQ(mem_bytes(p).size(), record_file(grid_records(40, 4, 1)).size());
  dataset_ptr d = open_raster(p);
  ASSERT_TRUE(d);
  // Row 1 starts right after the header, and row 4 starts where the altered pair ends, which is
  // the regular place. Neither depends on where row 2 ends.
  EXPECT_EQ(md(d.get(), "ROWLEAD_1", "ROWLEADS"), "-1");
  EXPECT_EQ(md(d.get(), "ROWLEAD_4", "ROWLEADS"), "-4");
  EXPECT_EQ(read_band(d.get(), 1, 39, 3, 1, 1), std::vector<float>{node(4, 40, 1)});
  // The four ways to reach row 3: its lead alone, a window of values, its block, and the whole
  // ROWLEADS domain. Each returns true when the read succeeds, so each must return false here and
  // name row 2.
  const std::function<bool()> reads_of_row_3[] = {
      [&] { return d->GetMetadataItem("ROWLEAD_3", "ROWLEADS") != nullptr; },
      [&] {
        CPLErr e;
        read_band(d.get(), 1, 0, 2, 40, 1, &e);
        return e == CE_None;
      },
      [&] {
        std::vector<float> block(40);
        // ReadBlock goes to the driver directly and not through GDAL's block cache. Block 2,
        // counted from 0, is row 3, and the buffer holds one row of 40 values.
        return d->GetRasterBand(1)->ReadBlock(0, 2, block.data()) == CE_None;
      },
      [&] { return d->GetMetadata("ROWLEADS") != nullptr; },
  };
  for (const auto& read : reads_of_row_3) {
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    EXPECT_FALSE(read());
    CPLPopErrorHandler();
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("shifted.grd: row 2: "), std::string::npos)
        << CPLGetLastErrorMsg();
  }
  d.reset();
  VSIUnlink(p.c_str());
}

// ---- Which driver takes which file ----

std::string driver_of(const std::string& path) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDriverH d = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR, nullptr, nullptr);
  CPLPopErrorHandler();
  return d ? GDALGetDriverShortName(d) : "(none)";
}

TEST(identify, station_files_and_grids_are_told_apart_and_other_formats_keep_their_drivers) {
  EXPECT_EQ(driver_of(examples + "grid.grd"), "StdGrid");
  EXPECT_EQ(driver_of(examples + "gridcc.grd"), "StdGrid");
  EXPECT_EQ(driver_of(examples + "posts.bin"), "StationRec");
  EXPECT_EQ(driver_of(examples + "points.bin"), "StationRec");
  // A post file of 92-byte records (21 reals) is no grid: its next record is not a grid row.
  std::vector<std::string> posts92(3, text("STA", 8) + reals(std::vector<float>(21, 1.0f)));
  EXPECT_EQ(driver_of(mem_file("p92.pst", record_file(posts92))), "StationRec");
  posts92.resize(1);  // nor is one such record alone a grid cut after its header
  EXPECT_EQ(driver_of(mem_file("p92.pst", record_file(posts92))), "StationRec");

  GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  // Create returns an open dataset. It is closed at once so that the file is complete when
  // driver_of looks at it.
  GDALClose(tiff->Create("/vsimem/other.tif", 2, 2, 1, GDT_Byte, nullptr));
  EXPECT_EQ(driver_of("/vsimem/other.tif"), "GTiff");
  EXPECT_EQ(driver_of(mem_file("other.csv", "x,y,name\n1,2,a\n")), "CSV");
  GDALDriver* shp = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  GDALDataset* s = shp->Create("/vsimem/shp/other.shp", 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(s, nullptr);
  // The shapefile driver makes its files per layer, so the dataset alone would leave no other.shp
  // to identify.
  ASSERT_NE(s->CreateLayer("other", nullptr, wkbPoint, nullptr), nullptr);
  GDALClose(s);
  EXPECT_EQ(driver_of("/vsimem/shp/other.shp"), "ESRI Shapefile");

  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 gen(14);
  std::string noise(4000, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  // The inputs come closer and closer to a record file: plain noise, noise after the opening byte
  // K (0x4B), noise after that byte and a length of 12 as a point record has, then an empty file,
  // the opening and closing bytes with no record between them, and the opening byte alone.
  for (const std::string& bytes : {noise, "K" + noise, std::string("\x4B\x0C", 2) + noise, std::string(),
                                   std::string("\x4B\x82", 2), std::string("K")}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(driver_of(mem_file("noise.bin", bytes)), "(none)");
  }
}

// ---- Virtual files ----

TEST(vsi, a_grid_inside_a_zip_archive_or_gzip_reads_as_the_plain_file) {
  // The coordinate-placed example is used because it has a column record and two bands besides its
  // rows, so all of these are read through the packed file.
  const std::string bytes = suitetest::read_file(examples + "gridcc.grd");
  for (const std::string& path : {std::string("/vsizip//vsimem/grids.zip/inner/gridcc.grd"),
                                  std::string("/vsigzip//vsimem/gridcc.grd.gz")}) {
    SCOPED_TRACE(path);
    VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    VSIFWriteL(bytes.data(), 1, bytes.size(), f);
    // Closing finishes the archive or the compressed stream; before it the file cannot be read
    // back.
    VSIFCloseL(f);
    dataset_ptr packed = open_raster(path);
    dataset_ptr plain = open_raster(examples + "gridcc.grd");
    ASSERT_TRUE(packed);
    for (int b = 1; b <= 2; ++b) EXPECT_EQ(read_band(packed.get(), b, 0, 0, 3, 4), read_band(plain.get(), b, 0, 0, 3, 4));
    EXPECT_EQ(md(packed.get(), "ROWLEAD_4", "ROWLEADS"), "4");
    EXPECT_EQ(md(packed.get(), "COLUMN_3", "COLUMNS"), "400");
  }
  VSIUnlink("/vsimem/grids.zip");
  VSIUnlink("/vsimem/gridcc.grd.gz");
}

// ---- Threads ----

TEST(threads, separate_datasets_read_from_separate_threads) {
  suitetest::scratch_dir dir;
  const std::string a = dir / "a.grd", b = dir / "b.grd";
  suitetest::write_file(a, record_file(grid_records(300, 200, 2)));
  // The second grid has dx 0, so its rows come after a column record and are found at other
  // offsets than those of the first.
  suitetest::write_file(b, record_file(grid_records(50, 400, 1, 0.0f)));
  dataset_ptr da = open_raster(a), db = open_raster(b);
  ASSERT_TRUE(da && db);
  // Each thread reads 300 random windows and counts wrong values into an int of its own, which the
  // test looks at after the join. A failed read leaves zeros in the buffer and these count as
  // wrong too, since node values start at 101.1.
  auto reader = [](GDALDataset* d, int seed, int& wrong) {
    std::mt19937 gen(static_cast<unsigned>(seed));
    const int nx = d->GetRasterXSize(), ny = d->GetRasterYSize(), nb = d->GetRasterCount();
    for (int k = 0; k < 300; ++k) {
      const int x = static_cast<int>(gen() % nx), y = static_cast<int>(gen() % ny);
      // The sizes are drawn from what is left beyond x and y, so a window has at least one node
      // and stays inside the raster. For x = 290 of 300 columns the width is 1 to 10.
      const int w = 1 + static_cast<int>(gen() % (nx - x)), h = 1 + static_cast<int>(gen() % std::min(8, ny - y));
      const int band = 1 + static_cast<int>(gen() % nb);
      std::vector<float> v = read_band(d, band, x, y, w, h);
      for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
          if (v[static_cast<std::size_t>(i) * w + j] != node(y + i + 1, x + j + 1, band)) ++wrong;
    }
  };
  // What GDAL promises: separate datasets in separate threads, here two of them on one file.
  dataset_ptr dc = open_raster(a);
  ASSERT_TRUE(dc);
  int wrong_a = 0, wrong_b = 0, wrong_c = 0;
  std::thread ta(reader, da.get(), 1, std::ref(wrong_a));
  std::thread tb(reader, db.get(), 2, std::ref(wrong_b));
  std::thread tc(reader, dc.get(), 3, std::ref(wrong_c));
  ta.join();
  tb.join();
  tc.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
  EXPECT_EQ(wrong_c, 0);
}

// ---- Writing grids ----

dataset_ptr mem_raster(int w, int h, int bands, GDALDataType type = GDT_Float32) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  return dataset_ptr(mem->Create("", w, h, bands, type, nullptr));
}

dataset_ptr copy_to_grid(GDALDataset* src, const std::string& path, char** options = nullptr, bool strict = false,
                         GDALProgressFunc progress = nullptr, void* progress_data = nullptr) {
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(suitegdal::grid_driver_name);
  // The error state is cleared before the copy and left alone after it, so that callers can ask
  // for the type, number and text of what this copy reported. The default null for progress means
  // no reporting.
  CPLErrorReset();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  dataset_ptr r(d->CreateCopy(path.c_str(), src, strict, options, progress, progress_data));
  CPLPopErrorHandler();
  return r;
}

// Asks whether the path exists without opening it. It is used for files that should have been
// removed as well as for those that should be there.
bool file_there(const std::string& path) {
  VSIStatBufL st;
  return VSIStatL(path.c_str(), &st) == 0;
}

TEST(grid_write, every_band_value_bit_and_header_item_is_written_as_a_grid_file_holds_it) {
  dataset_ptr src = mem_raster(3, 2, 2);
  // Values whose bits are easily lost in a conversion: a NaN with a payload, negative zero,
  // infinity, the smallest subnormal, a value near the largest float, and a plain number. The
  // comparison is made on the file's bytes because a NaN is not equal to itself.
  const float specials[] = {std::bit_cast<float>(0x7FC01234u), -0.0f, std::numeric_limits<float>::infinity(),
                            std::bit_cast<float>(1u), 3.4e38f, -1.5f};
  std::vector<float> b1(specials, specials + 6), b2{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 3, 2, b1.data(), 3, 2, GDT_Float32, 0, 0, nullptr), CE_None);
  ASSERT_EQ(src->GetRasterBand(2)->RasterIO(GF_Write, 0, 0, 3, 2, b2.data(), 3, 2, GDT_Float32, 0, 0, nullptr), CE_None);
  // The header holds the first node, so half a step is added to the corner: 99 + 2 / 2 = 100 and
  // 40 + 5 / 2 = 42.5.
  double gt[6] = {99.0, 2.0, 0, 40.0, 0, 5.0};  // dy positive: rows go north
  src->SetGeoTransform(gt);
  src->SetMetadataItem("TITLE", "a title longer than fifty-six characters is cut at fifty-six here");
  src->SetMetadataItem("IDENT", "ID");
  // A lead may be given as the bits of a float in hexadecimal, which lets a NaN keep its payload;
  // the other one is given as a decimal number. Both are set in the default domain here, which the
  // writer accepts as well as ROWLEADS.
  src->SetMetadataItem("ROWLEAD_1", "0x7fa00001");
  src->SetMetadataItem("ROWLEAD_2", "-2.5");
  dataset_ptr out = copy_to_grid(src.get(), "/vsimem/out.grd");
  ASSERT_TRUE(out);
  // The copy is closed before its bytes are compared.
  out.reset();
  // The values of a node stand together: each row is its lead, then band 1 and band 2 of column 1,
  // then both of column 2, and so on.
  const std::string expect = record_file(
      {header("a title longer than fifty-six characters is cut at fifty", "ID", 3, 2, 2, 100, 2, 42.5f, 5),
       reals({std::bit_cast<float>(0x7FA00001u), specials[0], 1, specials[1], 2, specials[2], 3}),
       reals({-2.5f, specials[3], 4, specials[4], 5, specials[5], 6})});
  EXPECT_EQ(mem_bytes("/vsimem/out.grd"), expect);
  VSIUnlink("/vsimem/out.grd");
}

TEST(grid_write, what_a_header_cannot_hold_is_refused_and_what_is_missing_has_a_default) {
  dataset_ptr src = mem_raster(2, 2, 1, GDT_Byte);
  std::vector<unsigned char> px{1, 2, 3, 250};
  ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 2, 2, px.data(), 2, 2, GDT_Byte, 0, 0, nullptr), CE_None);
  src->SetDescription("a source named by its description");
  // No geotransform: GDAL's pixel centres; the title from the description; no leads.
  ASSERT_TRUE(copy_to_grid(src.get(), "/vsimem/d.grd"));
  EXPECT_EQ(mem_bytes("/vsimem/d.grd"),
            record_file({header("a source named by its description", "", 2, 2, 1, 0.5f, 1, 0.5f, 1), reals({0, 1, 2}),
                         reals({0, 3, 250})}));
  // Leads for other rows (a window of a taller grid) are not taken.
  src->SetMetadataItem("ROWLEAD_1", "5");
  src->SetMetadataItem("ROWLEAD_2", "6");
  src->SetMetadataItem("ROWLEAD_3", "7");
  ASSERT_TRUE(copy_to_grid(src.get(), "/vsimem/d.grd"));
  // Row 1 starts at 95 and takes 12 bytes and two length bytes. Its lead stays 0 although
  // ROWLEAD_1 is 5, because three leads do not match two rows.
  EXPECT_EQ(mem_bytes("/vsimem/d.grd").substr(1 + 94, 14), record(reals({0, 1, 2})));

  // The third coefficient, 0.1, makes x depend on the row, which a header with only x0, dx, y0 and
  // dy has no place for.
  double rotated[6] = {0, 1, 0.1, 0, 0, 1};
  src->SetGeoTransform(rotated);
  CPLErrorReset();
  EXPECT_FALSE(copy_to_grid(src.get(), "/vsimem/r.grd"));
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("rotated"), std::string::npos) << CPLGetLastErrorMsg();
  VSIStatBufL st;
  EXPECT_NE(VSIStatL("/vsimem/r.grd", &st), 0) << "nothing is left behind";

  // Columns placed by coordinates take one coordinate for each column, from the COLUMNS domain
  // (or the default domain of rasters written before it).
  dataset_ptr cc = mem_raster(2, 1, 1);
  cc->SetMetadataItem("DX", "0", "COLUMNS");
  // X0 and DY are not set and are expected as 0 in the header.
  cc->SetMetadataItem("Y0", "3", "COLUMNS");
  cc->SetMetadataItem("COLUMN_1", "10", "COLUMNS");
  cc->SetMetadataItem("COLUMN_2", "25.5", "COLUMNS");
  ASSERT_TRUE(copy_to_grid(cc.get(), "/vsimem/c.grd"));
  EXPECT_EQ(mem_bytes("/vsimem/c.grd"),
            record_file({header("", "", 2, 1, 1, 0, 0, 3, 0), reals({10, 25.5f}), reals({0, 0, 0})}));
  // The domain is emptied first, so the second copy can find its columns only in the default
  // domain.
  cc->SetMetadata(nullptr, "COLUMNS");
  cc->SetMetadataItem("DX", "0");
  cc->SetMetadataItem("Y0", "3");
  cc->SetMetadataItem("COLUMN_1", "10");
  cc->SetMetadataItem("COLUMN_2", "25.5");
  ASSERT_TRUE(copy_to_grid(cc.get(), "/vsimem/c.grd"));
  // The comparison ends after the header and the column record of 8 + 2 bytes. The shorter
  // expected file would have its closing byte there, so both sides are cut.
  EXPECT_EQ(mem_bytes("/vsimem/c.grd").substr(0, 95 + 10),
            record_file({header("", "", 2, 1, 1, 0, 0, 3, 0), reals({10, 25.5f})}).substr(0, 95 + 10));
  for (const char* p : {"/vsimem/d.grd", "/vsimem/c.grd"}) VSIUnlink(p);
}

TEST(grid_write, a_created_grid_takes_blocks_placing_and_header_items_until_it_is_closed) {
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(suitegdal::grid_driver_name);
  // GDAL takes creation options as a null-ended array of char*, hence the cast; the strings are
  // not changed.
  char* opts[] = {const_cast<char*>("IDENT=MADE"), nullptr};
  dataset_ptr g(d->Create("/vsimem/made.grd", 3, 2, 2, GDT_Float32, opts));
  ASSERT_TRUE(g);
  std::vector<float> b1{1, 2, 3, 4, 5, 6}, b2{-1, -2, -3, -4, -5, -6};
  // Band 2 is written before band 1, and band 1's second row before its first, although the file
  // interleaves the bands within each row. The result must not depend on the order of the writes.
  ASSERT_EQ(g->GetRasterBand(2)->RasterIO(GF_Write, 0, 0, 3, 2, b2.data(), 3, 2, GDT_Float32, 0, 0, nullptr), CE_None);
  ASSERT_EQ(g->GetRasterBand(1)->RasterIO(GF_Write, 0, 1, 3, 1, b1.data() + 3, 3, 1, GDT_Float32, 0, 0, nullptr),
            CE_None);
  ASSERT_EQ(g->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 3, 1, b1.data(), 3, 1, GDT_Float32, 0, 0, nullptr), CE_None);
  EXPECT_EQ(read_band(g.get(), 2, 0, 0, 3, 2), b2) << "written values read back before the close";
  double gt[6] = {10, 2, 0, 20, 0, -4};
  ASSERT_EQ(g->SetGeoTransform(gt), CE_None);
  double rotated[6] = {10, 2, 1, 20, 0, -4};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // The refused geotransform must also leave the earlier one in force: the header expected below
  // has 10 + 2 / 2 = 11 and 20 - 4 / 2 = 18.
  EXPECT_NE(g->SetGeoTransform(rotated), CE_None);
  CPLPopErrorHandler();
  g->SetMetadataItem("TITLE", "made by Create");
  g->SetMetadataItem("ROWLEAD_2", "7.5");
  // Only closing the grid completes the file. Row 1 got no lead and is expected with 0, and IDENT
  // comes from the creation option.
  g.reset();
  EXPECT_EQ(mem_bytes("/vsimem/made.grd"),
            record_file({header("made by Create", "MADE", 3, 2, 2, 11, 2, 18, -4), reals({0, 1, -1, 2, -2, 3, -3}),
                         reals({7.5f, 4, -4, 5, -5, 6, -6})}));
  VSIUnlink("/vsimem/made.grd");
}

// What a grid holds only in part: warned about by name and written, or refused under -strict
// with nothing left behind. Texts are cut at a character boundary of UTF-8.
TEST(grid_write, what_a_grid_holds_only_in_part_is_warned_about_by_name_and_refused_under_strict) {
  struct lossy {
    const char* what;
    // Sets the raw pointer to the source and puts its owner into the second argument, so that the
    // source lives as long as the case that uses it.
    std::function<void(GDALDataset*&, dataset_ptr&)> make;
    const char* says;
    std::string header_text;  // the title and ident written without -strict
  };
  auto plain = [](GDALDataset*& src, dataset_ptr& own) {
    own = mem_raster(2, 1, 1);
    src = own.get();
  };
  // This character takes two bytes in UTF-8. After 55 letters it would fill bytes 56 and 57, so
  // the cut at 56 has to drop it whole and pad with a blank; after THUNERS it would straddle bytes
  // 8 and 9 in the same way.
  const std::string e_acute = "\xc3\x89";
  const std::vector<lossy> cases{
      {"a title of 57 bytes", [&](GDALDataset*& s, dataset_ptr& o) { plain(s, o); s->SetMetadataItem("TITLE", (std::string(55, 't') + e_acute).c_str()); },
       "TITLE of 57 bytes does not fit the header's 56", text(std::string(55, 't'), 56) + text("", 8)},
      {"an ident of 10 bytes", [&](GDALDataset*& s, dataset_ptr& o) { plain(s, o); s->SetMetadataItem("IDENT", ("THUNERS" + e_acute + "E").c_str()); },
       "IDENT of 10 bytes does not fit the header's 8", text("", 56) + text("THUNERS", 8)},
      {"a 64-bit value", [&](GDALDataset*& s, dataset_ptr& o) {
         o = mem_raster(2, 1, 1, GDT_Float64);
         s = o.get();
         // 0.5 is a sum of powers of two and fits, but 0.1 as a 64-bit real changes when it is
         // made a 32-bit one. One such value is enough for the warning.
         const double v[2] = {0.5, 0.1};
         EXPECT_EQ(s->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 2, 1, const_cast<double*>(v), 2, 1, GDT_Float64, 0, 0, nullptr), CE_None);
       }, "fit a 32-bit real exactly", text("", 64)},
      {"an integer above 2^24", [&](GDALDataset*& s, dataset_ptr& o) {
         o = mem_raster(2, 1, 1, GDT_Int32);
         s = o.get();
         // 2^24 = 16777216 is the last integer up to which every integer fits a 32-bit real; the
         // next one, 16777217, is rounded.
         const std::int32_t v[2] = {16777216, 16777217};
         EXPECT_EQ(s->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 2, 1, const_cast<std::int32_t*>(v), 2, 1, GDT_Int32, 0, 0, nullptr), CE_None);
       }, "fit a 32-bit real exactly", text("", 64)},
      {"an origin of 0.3", [&](GDALDataset*& s, dataset_ptr& o) { plain(s, o); double gt[6] = {0.05, 0.5, 0, 0, 0, -1}; s->SetGeoTransform(gt); },
       "X0 0.29999999999999999 does not fit a 32-bit real exactly", text("", 64)},
      {"columns placed by coordinates it does not have", [&](GDALDataset*& s, dataset_ptr& o) { plain(s, o); s->SetMetadataItem("DX", "0"); },
       "no COLUMNS item for each of its 2 columns", text("", 64)},
      {"complex values", [&](GDALDataset*& s, dataset_ptr& o) { o = mem_raster(2, 1, 1, GDT_CFloat32); s = o.get(); },
       "band 1 holds complex values", text("", 64)},
      {"two-dimensional geolocation arrays", [&](GDALDataset*& s, dataset_ptr& o) {
         plain(s, o);
         GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
         // A grid can hold one line of column coordinates and evenly spaced rows. Arrays of 2 x 2
         // give a position to each node separately, which is more than that.
         GDALClose(tiff->Create("/vsimem/geo_x.tif", 2, 2, 1, GDT_Float64, nullptr));
         GDALClose(tiff->Create("/vsimem/geo_y.tif", 2, 2, 1, GDT_Float64, nullptr));
         s->SetMetadataItem("X_DATASET", "/vsimem/geo_x.tif", "GEOLOCATION");
         s->SetMetadataItem("Y_DATASET", "/vsimem/geo_y.tif", "GEOLOCATION");
         s->SetMetadataItem("GEOREFERENCING_CONVENTION", "PIXEL_CENTER", "GEOLOCATION");
       }, "geolocation arrays that a standard grid cannot hold (not one line of the columns' X", text("", 64)},
  };
  for (const lossy& c : cases) {
    SCOPED_TRACE(c.what);
    GDALDataset* src = nullptr;
    dataset_ptr own;
    c.make(src, own);
    // The title falls back to the source's description, so this is emptied to keep the header
    // texts expected above exact.
    src->SetDescription("");
    dataset_ptr out = copy_to_grid(src, "/vsimem/lossy.grd");
    ASSERT_TRUE(out) << CPLGetLastErrorMsg();
    EXPECT_EQ(CPLGetLastErrorType(), CE_Warning);
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find(c.says), std::string::npos) << CPLGetLastErrorMsg();
    out.reset();
    // The opening byte and the header's leading length byte come first, so the 56 + 8 bytes of
    // title and ident start at 2.
    EXPECT_EQ(mem_bytes("/vsimem/lossy.grd").substr(2, 64), c.header_text);
    VSIUnlink("/vsimem/lossy.grd");

    // The same source is copied once more, now with strict set: the text that was a warning has to
    // return as a failure, and no file may remain.
    EXPECT_FALSE(copy_to_grid(src, "/vsimem/lossy.grd", nullptr, true));
    EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find(c.says), std::string::npos) << CPLGetLastErrorMsg();
    EXPECT_FALSE(file_there("/vsimem/lossy.grd")) << "nothing is left behind";
  }
}

// CreateCopy in GDAL's habits: progress from 0 to 1 (a stop removes the file), and what the grid
// does not hold itself (a coordinate system, nodata, a band's description, other items) kept
// beside it in PAM, while the grid's bytes are the values' alone.
TEST(grid_write, a_copy_reports_progress_and_keeps_what_the_grid_cannot_hold_beside_it) {
  dataset_ptr src = mem_raster(3, 4, 1);
  double gt[6] = {100, 10, 0, 50, 0, -10};
  src->SetGeoTransform(gt);
  OGRSpatialReference utm;
  utm.importFromEPSG(32613);
  src->SetSpatialRef(&utm);
  src->GetRasterBand(1)->SetNoDataValue(-9999);
  src->GetRasterBand(1)->SetDescription("heights");
  src->SetMetadataItem("SOURCE", "survey");
  src->SetMetadataItem("TITLE", "kept heights");

  std::vector<double> steps;
  // The lambda captures nothing, so that it converts to GDAL's plain function pointer, and the
  // vector travels in the data argument. TRUE tells the copy to go on.
  auto record_steps = [](double done, const char*, void* data) -> int {
    static_cast<std::vector<double>*>(data)->push_back(done);
    return TRUE;
  };
  dataset_ptr out = copy_to_grid(src.get(), "/vsimem/kept.grd", nullptr, false, record_steps, &steps);
  ASSERT_TRUE(out) << CPLGetLastErrorMsg();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), 0.0);
  EXPECT_EQ(steps.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  out.reset();
  const std::string grid = mem_bytes("/vsimem/kept.grd");
  // Only the opening byte and the header are compared here, 95 bytes. The first node is at 100 +
  // 10 / 2 = 105 and 50 - 10 / 2 = 45.
  EXPECT_EQ(grid.substr(0, 95), record_file({header("kept heights", "", 3, 4, 1, 105, 10, 45, -10)}).substr(0, 95));
  EXPECT_TRUE(file_there("/vsimem/kept.grd.aux.xml"));

  dataset_ptr back = open_raster("/vsimem/kept.grd");
  ASSERT_TRUE(back);
  ASSERT_NE(back->GetSpatialRef(), nullptr);
  EXPECT_TRUE(back->GetSpatialRef()->IsSame(&utm));
  int has = 0;
  EXPECT_EQ(back->GetRasterBand(1)->GetNoDataValue(&has), -9999);
  EXPECT_TRUE(has);
  EXPECT_STREQ(back->GetRasterBand(1)->GetDescription(), "heights");
  // SOURCE comes back from the .aux.xml while the title and the empty IDENT come from the header,
  // and all of them show in one domain.
  EXPECT_EQ(domain_items(back.get(), ""), "AREA_OR_POINT=Point;IDENT=;SOURCE=survey;TITLE=kept heights;");
  back.reset();
  // Opening the grid, reading its items and closing it must leave its bytes alone.
  EXPECT_EQ(mem_bytes("/vsimem/kept.grd"), grid);

  // Returns 0 from half way on, which GDAL takes as the user's wish to stop.
  auto stop_half_way = [](double done, const char*, void*) -> int { return done < 0.5; };
  EXPECT_FALSE(copy_to_grid(src.get(), "/vsimem/stopped.grd", nullptr, false, stop_half_way));
  EXPECT_EQ(CPLGetLastErrorNo(), CPLE_UserInterrupt);
  EXPECT_FALSE(file_there("/vsimem/stopped.grd"));
  for (const char* p : {"/vsimem/kept.grd", "/vsimem/kept.grd.aux.xml"}) VSIUnlink(p);
}

// A grid opened for update: what PAM keeps leaves the file as it was; the file's own items that
// are set (title, ident, geotransform, row leads, blocks) are written into it at their places;
// items the file holds are never copied into the .aux.xml.
TEST(grid_update, only_the_files_own_items_change_the_file_and_never_go_to_pam) {
  const std::string p = mem_file("edit.grd", record_file(grid_records(3, 2, 1)));
  const std::string before = mem_bytes(p);
  {
    dataset_ptr d(GDALDataset::Open(p.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    ASSERT_TRUE(d);
    OGRSpatialReference utm;
    utm.importFromEPSG(32613);
    EXPECT_EQ(d->SetSpatialRef(&utm), CE_None);
    d->GetRasterBand(1)->SetNoDataValue(0);
    // Each item is set to the value it already has. This must succeed and still count as no
    // change, which the byte comparison after the block checks.
    EXPECT_EQ(d->SetMetadata(d->GetMetadata("")), CE_None) << "the file's items set to what they are";
    d->SetMetadataItem("FOO", "1");
    // Has the leads loaded before the close, so that the check of the .aux.xml below would notice
    // if they were saved with it.
    d->GetMetadata("ROWLEADS");
  }
  // The block above has closed the dataset, so everything it was going to write has been written.
  EXPECT_EQ(mem_bytes(p), before);
  const std::string aux = mem_bytes(p + ".aux.xml");
  EXPECT_NE(aux.find("FOO"), std::string::npos);
  for (const char* file_own : {"TITLE", "IDENT", "ROWLEAD", "AREA_OR_POINT", "INTERLEAVE"})
    EXPECT_EQ(aux.find(file_own), std::string::npos) << file_own << " in\n" << aux;

  {
    dataset_ptr d(GDALDataset::Open(p.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->SetMetadataItem("TITLE", "edited"), CE_None);
    EXPECT_EQ(d->SetMetadataItem("ROWLEAD_2", "9", "ROWLEADS"), CE_None);
    // The header expected below has 0 + 4 / 2 = 2 and 30 - 2 / 2 = 29 as its first node.
    double gt[6] = {0, 4, 0, 30, 0, -2};
    EXPECT_EQ(d->SetGeoTransform(gt), CE_None);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    EXPECT_NE(d->SetMetadataItem("AREA_OR_POINT", "Area"), CE_None);
    CPLPopErrorHandler();
  }
  std::vector<std::string> recs = grid_records(3, 2, 1);
  recs[0] = header("edited", "TEST", 3, 2, 1, 2, 4, 29, -2);
  // The lead is the first real of the row's record, so only its 4 bytes change and the node values
  // after it stay as they were.
  recs[2].replace(0, 4, f32(9));
  EXPECT_EQ(mem_bytes(p), record_file(recs));

  // Read only: the file's items are refused, PAM's are kept; another program rewrites the grid
  // and GDAL shows its items and the user's, nothing stale.
  {
    dataset_ptr d = open_raster(p);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    EXPECT_NE(d->SetMetadataItem("TITLE", "not here"), CE_None);
    CPLPopErrorHandler();
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("open the grid for update"), std::string::npos);
  }
  recs[0] = header("rewritten", "TEST", 3, 2, 1, 2, 4, 29, -2);
  // Only the grid is written anew and the .aux.xml stays beside it. So FOO is still expected,
  // together with the new title.
  mem_file("edit.grd", record_file(recs));
  dataset_ptr d = open_raster(p);
  EXPECT_EQ(domain_items(d.get(), ""), "AREA_OR_POINT=Point;FOO=1;IDENT=TEST;TITLE=rewritten;");
  d.reset();
  for (const std::string& f : {p, p + ".aux.xml"}) VSIUnlink(f.c_str());
}

// ---- Station files ----

struct feature_closer {
  void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};
using feature_ptr = std::unique_ptr<OGRFeature, feature_closer>;

TEST(stations_read, post_and_point_files_are_point_layers_with_random_access) {
  dataset_ptr posts = open_vector(examples + "posts.bin");
  ASSERT_TRUE(posts);
  OGRLayer* l = posts->GetLayer(0);
  ASSERT_NE(l, nullptr);
  // FALSE says that GDAL need not force a costly count, yet the exact number is expected.
  EXPECT_EQ(l->GetFeatureCount(FALSE), 6);
  EXPECT_TRUE(l->TestCapability(OLCRandomRead));
  OGRFeatureDefn* d = l->GetLayerDefn();
  ASSERT_EQ(d->GetFieldCount(), 7);
  EXPECT_STREQ(d->GetFieldDefn(0)->GetNameRef(), "NAME");
  EXPECT_STREQ(d->GetFieldDefn(6)->GetNameRef(), "V6");
  feature_ptr f(l->GetFeature(4));
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->GetFieldAsString("NAME"), "GREELEY");
  EXPECT_EQ(f->GetFieldAsDouble("V1"), static_cast<double>(1435.5f));
  const OGRPoint* p = f->GetGeometryRef()->toPoint();
  // The file holds 32-bit reals, so the expected value is the float widened to double; the double
  // 104.7091 would not be equal.
  EXPECT_EQ(p->getX(), static_cast<double>(104.7091f));
  int n = 0;
  for (auto& g : *l) {
    ++n;
    // Feature ids are record numbers counted from 1, in file order. Hence 0 and 7 lie just outside
    // the 6 records and give no feature.
    EXPECT_EQ(g->GetFID(), n);
  }
  EXPECT_EQ(n, 6);
  EXPECT_FALSE(feature_ptr(l->GetFeature(0)));
  EXPECT_FALSE(feature_ptr(l->GetFeature(7)));

  dataset_ptr points = open_vector(examples + "points.bin");
  ASSERT_TRUE(points);
  l = points->GetLayer(0);
  // A point file has three reals to a record, which become the coordinates of a 3D point and leave
  // nothing over for fields.
  EXPECT_EQ(l->GetGeomType(), wkbPoint25D);
  EXPECT_EQ(l->GetLayerDefn()->GetFieldCount(), 0);
  f.reset(l->GetFeature(1));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetGeometryRef()->toPoint()->getZ(), 1500.0);
}

TEST(stations_read, a_record_is_read_without_the_records_before_it_and_damage_is_an_error) {
  std::vector<std::string> recs;
  for (int i = 1; i <= 5; ++i) recs.push_back(reals({static_cast<float>(i), 0, 0}));
  std::string bytes = record_file(recs);
  // A record of three reals is 12 bytes, 14 framed. Record 3 starts at 1 + 2 * 14 = 29, and its
  // trailing length byte is 13 further, at 42.
  bytes[1 + 2 * 14 + 13] = 5;  // record 3's trailing length byte
  const std::string p = mem_file("pts.bin", bytes);
  dataset_ptr d = open_vector(p);
  ASSERT_TRUE(d);
  OGRLayer* l = d->GetLayer(0);
  // Record 5 lies beyond the damaged one. That it reads shows that its place is computed from the
  // record length and not found by walking through the file.
  feature_ptr f(l->GetFeature(5));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetGeometryRef()->toPoint()->getX(), 5.0);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  f.reset(l->GetFeature(3));
  CPLPopErrorHandler();
  EXPECT_FALSE(f);
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("pts.bin: record 3:"), std::string::npos) << CPLGetLastErrorMsg();

  // A file whose size does not fit its first record's length is refused when opened.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // After the opening and closing bytes 38 bytes are left, which is no multiple of 14. In the next
  // file record 3 has 4 bytes more, leaving 74, which is no multiple either.
  EXPECT_FALSE(open_vector(mem_file("cut.bin", record_file(recs).substr(0, 40))));
  recs[2] += f32(1);
  EXPECT_FALSE(open_vector(mem_file("cut.bin", record_file(recs))));
  CPLPopErrorHandler();
  for (const char* q : {"/vsimem/pts.bin", "/vsimem/cut.bin"}) VSIUnlink(q);
}

// A layer of the given fields in memory, one feature per row of values (text for strings).
dataset_ptr mem_layer(const std::vector<std::pair<std::string, OGRFieldType>>& fields,
                      const std::vector<std::vector<std::string>>& rows, OGRwkbGeometryType geom = wkbPoint) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("Memory");
  dataset_ptr ds(mem->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* l = ds->CreateLayer("src", nullptr, geom, nullptr);
  for (const auto& [name, type] : fields) {
    OGRFieldDefn f(name.c_str(), type);
    // The fields are created before any feature, because each feature is built from the layer's
    // definition as it stands.
    EXPECT_EQ(l->CreateField(&f), OGRERR_NONE);
  }
  int k = 0;
  for (const auto& row : rows) {
    feature_ptr f(OGRFeature::CreateFeature(l->GetLayerDefn()));
    for (std::size_t i = 0; i < row.size(); ++i)
      if (!row[i].empty()) f->SetField(static_cast<int>(i), row[i].c_str());
    if (geom == wkbLineString) {
      OGRLineString line;
      line.addPoint(0, 0);
      line.addPoint(1, 1);
      f->SetGeometry(&line);
    } else {
      // The x coordinate grows by 1 with each row, from 10.5 to 11.5 and on, so records in the
      // wrong order would show. All three coordinates are exact in 32 bits.
      OGRPoint pt(10.5 + k, -20.25, 7.0);
      f->SetGeometry(&pt);
    }
    ++k;
    EXPECT_EQ(l->CreateFeature(f.get()), OGRERR_NONE);
  }
  return ds;
}

// Copies the layer into a station file as ogr2ogr does; false when a feature was refused.
bool copy_to_stations(GDALDataset* src, const std::string& path, char** options = nullptr) {
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(suitegdal::station_driver_name);
  // The dataset_ptr closes the file on every way out of the function, so callers can compare its
  // bytes right after the call.
  dataset_ptr out(d->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options));
  if (!out) return false;
  OGRLayer* in = src->GetLayer(0);
  OGRLayer* l = out->CreateLayer("stations", nullptr, in->GetGeomType(), nullptr);
  if (!l) return false;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // The attempt is made while the first layer is in use, so the features written afterwards also
  // show that the refusal did it no harm.
  EXPECT_EQ(out->CreateLayer("second", nullptr, wkbPoint, nullptr), nullptr) << "one layer only";
  CPLPopErrorHandler();
  for (int i = 0; i < in->GetLayerDefn()->GetFieldCount(); ++i)
    if (l->CreateField(in->GetLayerDefn()->GetFieldDefn(i)) != OGRERR_NONE) return false;
  bool ok = true;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  for (auto& f : *in) {
    feature_ptr g(OGRFeature::CreateFeature(l->GetLayerDefn()));
    // SetFrom matches fields by name, so the copy works although the target feature is built from
    // the other layer's definition.
    g->SetFrom(f.get());
    // Once a feature has been refused, the short circuit keeps the rest from being written, and
    // the first error stays the last message that GDAL holds.
    ok = ok && l->CreateFeature(g.get()) == OGRERR_NONE;
  }
  CPLPopErrorHandler();
  return ok;
}

TEST(stations_write, post_records_take_the_name_field_and_six_numeric_fields) {
  struct write_case {
    const char* what;
    std::vector<std::pair<std::string, OGRFieldType>> fields;
    std::vector<std::string> row;
    std::string name;
    std::vector<float> values;
  };
  // The first case has a text field ahead of Name to show that the name decides and not the
  // position. In the second no field is called NAME, so the first text field is taken, and the
  // seventh number finds no place. In the third an unset number and the missing ones become 0.
  const std::vector<write_case> cases = {
      {"a NAME field in any letter case, numbers of every kind",
       {{"label", OFTString}, {"Name", OFTString}, {"n", OFTInteger}, {"big", OFTInteger64}, {"r", OFTReal}},
       {"other", "DENVER", "3", "5000000000", "0.1"},
       "DENVER",
       {3, 5e9f, 0.1f, 0, 0, 0}},
      {"the first text field, cut to eight, and seven values cut to six",
       {{"a", OFTReal}, {"station", OFTString}, {"b", OFTReal}, {"c", OFTReal}, {"d", OFTReal}, {"e", OFTReal},
        {"f", OFTReal}, {"g", OFTReal}},
       {"1", "LONGSTATIONNAME", "2", "3", "4", "5", "6", "7"},
       "LONGSTAT",
       {1, 2, 3, 4, 5, 6}},
      {"no text field and unset values", {{"h", OFTReal}, {"k", OFTReal}}, {"", "2.5"}, "", {0, 2.5f, 0, 0, 0, 0}},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same row is given twice, so the two records differ only in the x coordinate of their
    // points.
    dataset_ptr src = mem_layer(c.fields, {c.row, c.row});
    ASSERT_TRUE(copy_to_stations(src.get(), "/vsimem/out.pst"));
    std::string rec = text(c.name, 8) + f32(10.5f) + f32(-20.25f) + reals(c.values);
    EXPECT_EQ(mem_bytes("/vsimem/out.pst"),
              record_file({rec, text(c.name, 8) + f32(11.5f) + f32(-20.25f) + reals(c.values)}));
  }
  VSIUnlink("/vsimem/out.pst");
}

TEST(stations_write, point_records_by_name_or_option_and_only_points) {
  dataset_ptr src = mem_layer({{"NAME", OFTString}}, {{"A"}});
  // The .xyz ending alone selects point records here. Such a record is x, y and z, so the NAME
  // field is dropped and the height 7 is kept.
  ASSERT_TRUE(copy_to_stations(src.get(), "/vsimem/out.xyz"));
  EXPECT_EQ(mem_bytes("/vsimem/out.xyz"), record_file({reals({10.5f, -20.25f, 7})}));
  // The .bin ending is used with the RECORDS option, and the bytes expected are the same as for
  // .xyz.
  char* opts[] = {const_cast<char*>("RECORDS=POINT"), nullptr};
  ASSERT_TRUE(copy_to_stations(src.get(), "/vsimem/out.bin", opts));
  EXPECT_EQ(mem_bytes("/vsimem/out.bin"), record_file({reals({10.5f, -20.25f, 7})}));
  dataset_ptr lines = mem_layer({{"NAME", OFTString}}, {{"A"}}, wkbLineString);
  EXPECT_FALSE(copy_to_stations(lines.get(), "/vsimem/out.pst"));
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("not a point"), std::string::npos);
  for (const char* p : {"/vsimem/out.xyz", "/vsimem/out.bin", "/vsimem/out.pst"}) VSIUnlink(p);
}

}  // namespace
