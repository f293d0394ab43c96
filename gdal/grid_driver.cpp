// The raster driver of standard grid files. A grid of ncol x nrow nodes with nval values each is
// a raster of ncol x nrow pixels and nval Float32 bands; row 1 is pixel line 0. The header's
// title and ident, each row's leading value and, for grids placed by a column coordinate
// record, the placing values are metadata items. Every row record has the same framed length,
// so a row is found by its offset and a window reads only its own rows.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpl_string.h"
#include "gdal/drivers.h"
#include "gdal/numbers.h"
#include "gdal/record_file.h"
#include "gdal/words.h"
#include "gdal_pam.h"

namespace suitegdal {
namespace {

constexpr std::size_t header_bytes = 92;
constexpr std::size_t title_bytes = 56;
constexpr std::size_t ident_bytes = 8;

// The header record's fields, in file order.
struct grid_header {
  std::string title, ident;
  std::int32_t ncol = 0, nrow = 0, nval = 0;
  float x0 = 0, dx = 0, y0 = 0, dy = 0;

  bool has_column_record() const { return dx == 0.0f; }
  // Bytes of a row record: the leading value and ncol x nval node values.
  std::uint64_t row_bytes() const {
    return 4 * (1 + static_cast<std::uint64_t>(ncol) * static_cast<std::uint64_t>(nval));
  }
};

grid_header parse_header(const std::byte* p) {
  grid_header h;
  h.title.assign(reinterpret_cast<const char*>(p), title_bytes);
  h.ident.assign(reinterpret_cast<const char*>(p + title_bytes), ident_bytes);
  h.ncol = load_i32(p + 64);
  h.nrow = load_i32(p + 68);
  h.nval = load_i32(p + 72);
  h.x0 = load_f32(p + 76);
  h.dx = load_f32(p + 80);
  h.y0 = load_f32(p + 84);
  h.dy = load_f32(p + 88);
  return h;
}

// The header record of `h`; its texts are cut or blank padded to their fields.
std::array<std::byte, header_bytes> header_record(const grid_header& h) {
  std::array<std::byte, header_bytes> hb{};
  store_text(hb.data(), title_bytes, h.title);
  store_text(hb.data() + title_bytes, ident_bytes, h.ident);
  store_i32(hb.data() + 64, h.ncol);
  store_i32(hb.data() + 68, h.nrow);
  store_i32(hb.data() + 72, h.nval);
  store_f32(hb.data() + 76, h.x0);
  store_f32(hb.data() + 80, h.dx);
  store_f32(hb.data() + 84, h.y0);
  store_f32(hb.data() + 88, h.dy);
  return hb;
}

std::string item_name(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

class grid_band;

class grid_dataset final : public GDALPamDataset {
  friend class grid_band;

 public:
  ~grid_dataset() override;

  static int Identify(GDALOpenInfo* info);
  static GDALDataset* Open(GDALOpenInfo* info);
  static GDALDataset* open_grid(GDALOpenInfo* info);
  static GDALDataset* CreateCopy(const char* name, GDALDataset* src, int strict, char** options,
                                 GDALProgressFunc progress, void* progress_data);
  static GDALDataset* Create(const char* name, int xsize, int ysize, int bands, GDALDataType type, char** options);

  CPLErr SetGeoTransform(double* gt) override;
  CPLErr SetMetadata(char** md, const char* domain) override;
  CPLErr SetMetadataItem(const char* name, const char* value, const char* domain) override;

  CPLErr GetGeoTransform(double* gt) override;
  char** GetMetadata(const char* domain) override;
  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh, GDALDataType type,
                   int nbands, int* bands, GSpacing pixel_space, GSpacing line_space, GSpacing band_space,
                   GDALRasterIOExtraArg* extra) override;
  const char* GetMetadataItem(const char* name, const char* domain) override;

 private:
  // Reads row `line` (0-based) into row_ unless it is there already. Called under lock_.
  CPLErr load_row(int line);
  void load_row_leads();
  void copy_values(int band, int x, int w, void* to, GDALDataType type, GSpacing pixel_space);
  // A dataset made by Create: rows are rewritten in place (every row keeps its framed length),
  // the header and the row leads when the dataset is closed.
  CPLErr write_row(int line);
  bool take_item(const char* name, const char* value);
  CPLErr finish_update();

  VSILFILE* file_ = nullptr;
  grid_header head_;
  std::uint64_t rows_at_ = 0;     // file offset of row 1
  std::uint64_t row_framed_ = 0;  // bytes of one framed row record
  std::mutex lock_;               // the file handle and the row buffer
  std::vector<std::byte> row_;
  int row_line_ = -1;             // the line held in row_, -1 for none
  bool leads_loaded_ = false;
  bool update_ = false;
  bool header_changed_ = false;
  std::vector<std::optional<float>> new_leads_;  // ROWLEAD_i set on a created dataset
};

class grid_band final : public GDALPamRasterBand {
 public:
  grid_band(grid_dataset* ds, int band) {
    poDS = ds;
    nBand = band;
    eDataType = GDT_Float32;
    nBlockXSize = ds->GetRasterXSize();
    nBlockYSize = 1;
  }

  void allow_writes() { eAccess = GA_Update; }

  CPLErr IReadBlock(int, int line, void* image) override {
    auto* ds = static_cast<grid_dataset*>(poDS);
    std::lock_guard<std::mutex> hold(ds->lock_);
    if (ds->load_row(line) != CE_None) return CE_Failure;
    ds->copy_values(nBand, 0, nBlockXSize, image, GDT_Float32, 4);
    return CE_None;
  }

  // Reads at full resolution go from the row records straight into the caller's buffer, past
  // GDAL's block cache: a window of a large grid touches each of its rows once.
  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh, GDALDataType type,
                   GSpacing pixel_space, GSpacing line_space, GDALRasterIOExtraArg* extra) override {
    auto* ds = static_cast<grid_dataset*>(poDS);
    if (rw != GF_Read || bw != w || bh != h || ds->update_)
      return GDALPamRasterBand::IRasterIO(rw, x, y, w, h, data, bw, bh, type, pixel_space, line_space, extra);
    std::lock_guard<std::mutex> hold(ds->lock_);
    for (int i = 0; i < h; ++i) {
      if (ds->load_row(y + i) != CE_None) return CE_Failure;
      ds->copy_values(nBand, x, w, static_cast<GByte*>(data) + i * line_space, type, pixel_space);
    }
    return CE_None;
  }

  // A block of a created dataset: its values go into the row, which is written again whole.
  CPLErr IWriteBlock(int, int line, void* image) override {
    auto* ds = static_cast<grid_dataset*>(poDS);
    std::lock_guard<std::mutex> hold(ds->lock_);
    if (ds->load_row(line) != CE_None) return CE_Failure;
    const std::size_t nval = static_cast<std::size_t>(ds->head_.nval);
    std::byte* at = ds->row_.data() + 4 + 4 * static_cast<std::size_t>(nBand - 1);
    const auto* in = static_cast<const float*>(image);
    for (int j = 0; j < nBlockXSize; ++j, at += 4 * nval) store_f32(at, in[j]);
    return ds->write_row(line);
  }
};

// The same for several bands at once: each row is read once for all of them.
CPLErr grid_dataset::IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh,
                               GDALDataType type, int nbands, int* bands, GSpacing pixel_space,
                               GSpacing line_space, GSpacing band_space, GDALRasterIOExtraArg* extra) {
  if (rw != GF_Read || bw != w || bh != h || update_)
    return GDALPamDataset::IRasterIO(rw, x, y, w, h, data, bw, bh, type, nbands, bands, pixel_space, line_space,
                                     band_space, extra);
  std::lock_guard<std::mutex> hold(lock_);
  for (int i = 0; i < h; ++i) {
    if (load_row(y + i) != CE_None) return CE_Failure;
    for (int b = 0; b < nbands; ++b)
      copy_values(bands[b], x, w, static_cast<GByte*>(data) + i * line_space + b * band_space, type, pixel_space);
  }
  return CE_None;
}

// Values of `band` for columns x to x + w - 1 of the row held, into `to` as `type`.
void grid_dataset::copy_values(int band, int x, int w, void* to, GDALDataType type, GSpacing pixel_space) {
  const std::size_t nval = static_cast<std::size_t>(head_.nval);
  const std::byte* from = row_.data() + 4 + 4 * (static_cast<std::size_t>(x) * nval + static_cast<std::size_t>(band - 1));
  if constexpr (std::endian::native == std::endian::little) {
    GDALCopyWords64(from, GDT_Float32, static_cast<int>(4 * nval), to, type, static_cast<int>(pixel_space), w);
  } else {
    std::vector<float> v(static_cast<std::size_t>(w));
    for (std::size_t j = 0; j < v.size(); ++j) v[j] = load_f32(from + 4 * nval * j);
    GDALCopyWords64(v.data(), GDT_Float32, 4, to, type, static_cast<int>(pixel_space), w);
  }
}

grid_dataset::~grid_dataset() {
  FlushCache(true);
  if (update_) finish_update();
  if (file_ != nullptr && VSIFCloseL(file_) != 0 && update_)
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed at the close", GetDescription());
}

// Only files whose framing checks out: the file mark, a first record of 92 bytes, positive
// counts, and a next record of the length that the header's counts call for (the column
// coordinate record or row 1), or the start of one as long as the bytes shown go.
int grid_dataset::Identify(GDALOpenInfo* info) {
  if (info->pabyHeader == nullptr || info->nHeaderBytes <= 0) return FALSE;
  const file_glance g = glance({info->pabyHeader, static_cast<std::size_t>(info->nHeaderBytes)});
  if (!g.marked || !g.first.whole || g.first.length != header_bytes) return FALSE;
  const grid_header head = parse_header(reinterpret_cast<const std::byte*>(g.first_bytes.data()));
  if (head.ncol <= 0 || head.nrow <= 0 || head.nval <= 0) return FALSE;
  const std::uint64_t next = head.has_column_record() ? 4 * static_cast<std::uint64_t>(head.ncol) : head.row_bytes();
  return g.second.whole ? g.second.length == next : g.second.cut && g.second.length < next;
}

GDALDataset* grid_dataset::Open(GDALOpenInfo* info) {
  if (!Identify(info) || info->fpL == nullptr) return nullptr;
  if (info->eAccess == GA_Update) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "%s: standard grid files are opened for reading only (new ones are made by Create and CreateCopy)",
             info->pszFilename);
    return nullptr;
  }
  return open_grid(info);
}

GDALDataset* grid_dataset::open_grid(GDALOpenInfo* info) {
  auto ds = std::make_unique<grid_dataset>();
  ds->file_ = info->fpL;
  info->fpL = nullptr;
  const char* name = info->pszFilename;
  auto fail = [&](const std::string& what) -> GDALDataset* {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name, what.c_str());
    return nullptr;
  };

  if (VSIFSeekL(ds->file_, 0, SEEK_END) != 0) return fail("cannot find the file's size");
  const std::uint64_t size = VSIFTellL(ds->file_);

  std::array<std::byte, header_bytes> hb{};
  record_read r = read_record_at(ds->file_, first_record_at, framed_size(header_bytes), hb);
  if (!r.ok()) return fail("header record: " + r.error);
  ds->head_ = parse_header(hb.data());
  grid_header& head = ds->head_;

  // The counts must fit the file before anything is sized from them.
  std::uint64_t at = first_record_at + framed_size(header_bytes);
  const std::uint64_t cols = static_cast<std::uint64_t>(head.ncol);
  if (head.has_column_record()) {
    if (4 * cols > size) return fail("the header asks for more columns than the file holds");
    at += framed_size(4 * cols);
  }
  if (static_cast<std::uint64_t>(head.ncol) * static_cast<std::uint64_t>(head.nval) > size)
    return fail("the header asks for rows longer than the file");
  ds->rows_at_ = at;
  ds->row_framed_ = framed_size(head.row_bytes());
  if (at > size || static_cast<std::uint64_t>(head.nrow) > (size - at) / ds->row_framed_)
    return fail("the file is shorter than its header's " + std::to_string(head.nrow) + " rows of " +
                std::to_string(head.ncol) + " x " + std::to_string(head.nval) + " values");
  const std::uint64_t end = at + static_cast<std::uint64_t>(head.nrow) * ds->row_framed_;
  if (size != end) {
    if (!end_mark_at(ds->file_, end, size))
      return fail("the file holds more than its header's rows (rows of unequal length, or bytes after the "
                  "last row)");
  }
  if (!GDALCheckDatasetDimensions(head.ncol, head.nrow) || !GDALCheckBandCount(head.nval, FALSE))
    return nullptr;

  std::vector<float> columns;
  if (head.has_column_record()) {
    std::vector<std::byte> cb(4 * cols);
    r = read_record_at(ds->file_, first_record_at + framed_size(header_bytes), framed_size(4 * cols), cb);
    if (!r.ok()) return fail("column coordinate record: " + r.error);
    if (r.length != 4 * cols) return fail("the column coordinate record does not hold ncol values");
    columns.resize(cols);
    for (std::size_t j = 0; j < cols; ++j) columns[j] = load_f32(cb.data() + 4 * j);
  }

  ds->nRasterXSize = head.ncol;
  ds->nRasterYSize = head.nrow;
  ds->row_.resize(head.row_bytes());
  for (int b = 1; b <= head.nval; ++b) ds->SetBand(b, new grid_band(ds.get(), b));

  // Metadata through the base class, so that nothing of the file counts as a change to save.
  CPLStringList md;
  md.SetNameValue("AREA_OR_POINT", "Point");
  md.SetNameValue("TITLE", trimmed_text(hb.data(), title_bytes).c_str());
  md.SetNameValue("IDENT", trimmed_text(hb.data() + title_bytes, ident_bytes).c_str());
  if (head.has_column_record()) {
    md.SetNameValue("X0", real_text(head.x0).c_str());
    md.SetNameValue("DX", real_text(head.dx).c_str());
    md.SetNameValue("Y0", real_text(head.y0).c_str());
    md.SetNameValue("DY", real_text(head.dy).c_str());
    for (std::size_t j = 0; j < columns.size(); ++j)
      md.AddNameValue(item_name("COLUMN_", static_cast<long long>(j + 1)).c_str(), real_text(columns[j]).c_str());
  }
  ds->GDALDataset::SetMetadata(md.List());
  ds->GDALDataset::SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");

  ds->SetDescription(name);
  ds->TryLoadXML(info->GetSiblingFiles());
  ds->oOvManager.Initialize(ds.get(), name);
  return ds.release();
}

CPLErr grid_dataset::load_row(int line) {
  if (line == row_line_) return CE_None;
  row_line_ = -1;
  const std::uint64_t offset = rows_at_ + static_cast<std::uint64_t>(line) * row_framed_;
  record_read r = read_record_at(file_, offset, row_framed_, row_);
  if (r.ok() && r.length != row_.size()) r.error = "the record is not as long as the header's rows";
  if (!r.ok()) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: row %d: %s", GetDescription(), line + 1, r.error.c_str());
    return CE_Failure;
  }
  row_line_ = line;
  return CE_None;
}

// The leading values of the rows, read when first asked for: each is the first word of its row
// record, so only a few bytes of every row are read.
void grid_dataset::load_row_leads() {
  std::lock_guard<std::mutex> hold(lock_);
  if (leads_loaded_) return;
  leads_loaded_ = true;
  CPLStringList md(CSLDuplicate(GDALDataset::GetMetadata("")));
  std::array<std::byte, 4> w{};
  std::string error;
  const std::uint64_t n = read_record_starts(file_, rows_at_, row_framed_, static_cast<std::uint64_t>(head_.nrow), w,
                                             [&](std::uint64_t i) {
                                               char item[48];
                                               std::snprintf(item, sizeof item, "ROWLEAD_%llu=%s",
                                                             static_cast<unsigned long long>(i + 1),
                                                             real_text(load_f32(w.data())).c_str());
                                               md.AddString(item);
                                             },
                                             error);
  if (n != static_cast<std::uint64_t>(head_.nrow)) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: row %llu: %s", GetDescription(), static_cast<unsigned long long>(n + 1),
             error.c_str());
    return;
  }
  GDALDataset::SetMetadata(md.List());
}

char** grid_dataset::GetMetadata(const char* domain) {
  if (domain == nullptr || domain[0] == '\0') load_row_leads();
  return GDALPamDataset::GetMetadata(domain);
}

const char* grid_dataset::GetMetadataItem(const char* name, const char* domain) {
  if ((domain == nullptr || domain[0] == '\0') && name != nullptr && STARTS_WITH_CI(name, "ROWLEAD_"))
    load_row_leads();
  return GDALPamDataset::GetMetadataItem(name, domain);
}

// Node-registered values: the pixel centres are the nodes.
CPLErr grid_dataset::GetGeoTransform(double* gt) {
  if (head_.has_column_record()) return GDALPamDataset::GetGeoTransform(gt);
  gt[0] = static_cast<double>(head_.x0) - static_cast<double>(head_.dx) / 2;
  gt[1] = head_.dx;
  gt[2] = 0;
  gt[3] = static_cast<double>(head_.y0) - static_cast<double>(head_.dy) / 2;
  gt[4] = 0;
  gt[5] = head_.dy;
  return CE_None;
}

// ---- Writing ----

// The items of a source's metadata that a header and its rows take, read in one pass (a grid's
// metadata may hold an item for each of many thousand rows).
struct source_items {
  const char* title = nullptr;
  const char* ident = nullptr;
  std::optional<float> x0, dx, y0, dy;
  std::vector<std::optional<float>> columns;  // COLUMN_j at j - 1
  std::vector<std::optional<float>> leads;    // ROWLEAD_i at i - 1

  // Items numbered beyond `most` are not the source's own rows or columns and are ignored.
  source_items(char** md, std::size_t most) : most_(most) {
    for (char** p = md; p != nullptr && *p != nullptr; ++p) {
      const std::string_view item(*p);
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = item.substr(0, eq);
      const char* value = *p + eq + 1;
      if (key == "TITLE") title = value;
      else if (key == "IDENT") ident = value;
      else if (key == "X0") x0 = text_real(value);
      else if (key == "DX") dx = text_real(value);
      else if (key == "Y0") y0 = text_real(value);
      else if (key == "DY") dy = text_real(value);
      else if (key.starts_with("COLUMN_")) put(columns, key.substr(7), value);
      else if (key.starts_with("ROWLEAD_")) put(leads, key.substr(8), value);
    }
  }

 private:
  std::size_t most_;

  void put(std::vector<std::optional<float>>& to, std::string_view number, const char* value) const {
    std::size_t n = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), n);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size() || n == 0) return;
    if (n > most_) n = most_ + 1;  // counted as one too many, never stored past it
    if (to.size() < n) to.resize(n);
    to[n - 1] = text_real(value);
  }
};

// The header's placing values from the source: a north-up geotransform, else the placing items
// of a grid whose columns are placed by coordinates, else GDAL's default of pixel centres at
// 0.5, 1.5, ... False (with the error reported) for what a header cannot hold.
// GDAL's placing of a raster without a geotransform: pixel centres at 0.5, 1.5, ...
void default_placing(grid_header& h) {
  h.x0 = 0.5f;
  h.dx = 1;
  h.y0 = 0.5f;
  h.dy = 1;
}

// x0, dx, y0, dy from a north-up geotransform; false (with the error reported) for a rotated one
// or one that 32-bit reals cannot hold.
bool header_placing(const double* gt, grid_header& h) {
  if (gt[2] != 0.0 || gt[4] != 0.0) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "a standard grid cannot hold a rotated or sheared geotransform (terms %.17g and %.17g); "
             "warp the raster north-up first",
             gt[2], gt[4]);
    return false;
  }
  const float dx = static_cast<float>(gt[1]), dy = static_cast<float>(gt[5]);
  const float x0 = static_cast<float>(gt[0] + gt[1] / 2), y0 = static_cast<float>(gt[3] + gt[5] / 2);
  if (dx == 0.0f || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(x0) || !std::isfinite(y0)) {
    CPLError(CE_Failure, CPLE_NotSupported, "the geotransform (%.17g, %.17g, %.17g, %.17g) does not fit 32-bit reals",
             gt[0], gt[1], gt[3], gt[5]);
    return false;
  }
  h.x0 = x0;
  h.dx = dx;
  h.y0 = y0;
  h.dy = dy;
  return true;
}

bool place_header(GDALDataset* src, const source_items& items, grid_header& h, std::vector<float>& columns) {
  double gt[6];
  if (src->GetGeoTransform(gt) == CE_None) return header_placing(gt, h);
  if (items.dx && *items.dx == 0.0f) {
    h.x0 = items.x0.value_or(0);
    h.dx = 0;
    h.y0 = items.y0.value_or(0);
    h.dy = items.dy.value_or(0);
    if (items.columns.size() != static_cast<std::size_t>(h.ncol)) {
      CPLError(CE_Failure, CPLE_AppDefined,
               "the columns are placed by coordinates (DX=0) but the source holds %zu column coordinates for its "
               "%d columns (a window of such a grid is cut with gridwin)",
               items.columns.size(), h.ncol);
      return false;
    }
    columns.resize(items.columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (!items.columns[j]) {
        CPLError(CE_Failure, CPLE_AppDefined, "item COLUMN_%zu is missing or not a number", j + 1);
        return false;
      }
      columns[j] = *items.columns[j];
    }
    return true;
  }
  default_placing(h);
  return true;
}

// Writes a whole grid file: the header, the column coordinate record when the columns are
// placed by coordinates, and the rows, each filled in order by `row` (its lead first; it starts
// as zeros). False, with the error reported and the file removed, when anything failed.
bool write_grid(const char* name, const grid_header& h, const std::vector<float>& columns,
                const std::function<bool(int, std::vector<std::byte>&)>& row) {
  VSILFILE* f = VSIFOpenL(name, "wb");
  if (f == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: cannot create the file", name);
    return false;
  }
  bool ok = true;
  bool io_failed = false;
  {
    record_writer out(f);
    out.put(header_record(h));
    if (h.has_column_record()) {
      std::vector<std::byte> cb(4 * columns.size());
      for (std::size_t j = 0; j < columns.size(); ++j) store_f32(cb.data() + 4 * j, columns[j]);
      out.put(cb);
    }
    std::vector<std::byte> rec(h.row_bytes());
    for (int i = 0; ok && !out.failed() && i < h.nrow; ++i) {
      ok = row(i, rec);
      if (ok) out.put(rec);
    }
    io_failed = ok && !out.finish();
  }
  io_failed = VSIFCloseL(f) != 0 || io_failed;
  if (ok && io_failed) CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", name);
  if (ok && !io_failed) return true;
  VSIUnlink(name);
  return false;
}

GDALDataset* grid_dataset::CreateCopy(const char* name, GDALDataset* src, int, char** options,
                                      GDALProgressFunc progress, void* progress_data) {
  if (progress == nullptr) progress = GDALDummyProgress;
  const int nval = src->GetRasterCount();
  if (nval == 0) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a standard grid needs at least one band", name);
    return nullptr;
  }
  grid_header h;
  h.ncol = src->GetRasterXSize();
  h.nrow = src->GetRasterYSize();
  h.nval = nval;
  const source_items items(src->GetMetadata(""), static_cast<std::size_t>(std::max(h.ncol, h.nrow)));
  std::vector<float> columns;
  if (!place_header(src, items, h, columns)) return nullptr;
  if (h.row_bytes() > static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max() / 2)) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: rows of %d x %d values are too long", name, h.ncol, h.nval);
    return nullptr;
  }

  const char* title = CSLFetchNameValue(options, "TITLE");
  if (title == nullptr) title = items.title;
  const std::string title_text = title != nullptr ? title : std::string(src->GetDescription()).substr(0, title_bytes);
  const char* ident = CSLFetchNameValue(options, "IDENT");
  if (ident == nullptr) ident = items.ident;

  // Row leads come from the source only when it has as many as it has rows: a window cut
  // through GDAL carries the leads of the whole grid, which belong to other rows.
  const bool leads = items.leads.size() == static_cast<std::size_t>(h.nrow);

  h.title = title_text;
  h.ident = ident != nullptr ? ident : "";
  const std::size_t nodes = static_cast<std::size_t>(h.ncol) * static_cast<std::size_t>(nval);
  std::vector<float> values(nodes);
  const bool written = write_grid(name, h, columns, [&](int i, std::vector<std::byte>& rec) {
    const float lead = leads ? items.leads[static_cast<std::size_t>(i)].value_or(0.0f) : 0.0f;
    if (src->RasterIO(GF_Read, 0, i, h.ncol, 1, values.data(), h.ncol, 1, GDT_Float32, nval, nullptr,
                      4 * static_cast<GSpacing>(nval), 0, 4, nullptr) != CE_None)
      return false;
    store_f32(rec.data(), lead);
    for (std::size_t k = 0; k < nodes; ++k) store_f32(rec.data() + 4 + 4 * k, values[k]);
    if (progress((i + 1.0) / h.nrow, nullptr, progress_data)) return true;
    CPLError(CE_Failure, CPLE_UserInterrupt, "interrupted by the user");
    return false;
  });
  if (!written) return nullptr;
  GDALOpenInfo reopen(name, GA_ReadOnly);
  return Open(&reopen);
}


// ---- Created datasets ----

// A grid of zeros with GDAL's default placing (pixel centres 0.5, 1.5, ...), opened for writing:
// blocks, the geotransform and the items TITLE, IDENT and ROWLEAD_i then go into it.
GDALDataset* grid_dataset::Create(const char* name, int xsize, int ysize, int bands, GDALDataType, char** options) {
  if (bands <= 0 || xsize <= 0 || ysize <= 0) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a standard grid needs at least one band, column and row", name);
    return nullptr;
  }
  grid_header h;
  h.ncol = xsize;
  h.nrow = ysize;
  h.nval = bands;
  default_placing(h);
  if (const char* t = CSLFetchNameValue(options, "TITLE")) h.title = t;
  if (const char* t = CSLFetchNameValue(options, "IDENT")) h.ident = t;
  if (!write_grid(name, h, {}, [](int, std::vector<std::byte>&) { return true; })) return nullptr;
  GDALOpenInfo reopen(name, GA_Update);
  auto* ds = static_cast<grid_dataset*>(open_grid(&reopen));
  if (ds == nullptr) return nullptr;
  ds->update_ = true;
  ds->eAccess = GA_Update;
  for (int b = 1; b <= bands; ++b) static_cast<grid_band*>(ds->GetRasterBand(b))->allow_writes();
  ds->leads_loaded_ = true;  // all 0.0, and held as they are set
  ds->new_leads_.resize(static_cast<std::size_t>(h.nrow));
  return ds;
}

CPLErr grid_dataset::write_row(int line) {
  const std::string e =
      write_record_at(file_, rows_at_ + static_cast<std::uint64_t>(line) * row_framed_, row_);
  if (e.empty()) return CE_None;
  CPLError(CE_Failure, CPLE_FileIO, "%s: row %d: %s", GetDescription(), line + 1, e.c_str());
  return CE_Failure;
}

CPLErr grid_dataset::SetGeoTransform(double* gt) {
  if (!update_) return GDALPamDataset::SetGeoTransform(gt);
  if (!header_placing(gt, head_)) return CE_Failure;
  header_changed_ = true;
  return CE_None;
}

// The items a header or a row holds, taken by a created dataset; false for every other item.
bool grid_dataset::take_item(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  if (EQUAL(name, "TITLE") || EQUAL(name, "IDENT")) {
    (EQUAL(name, "TITLE") ? head_.title : head_.ident) = value;
    header_changed_ = true;
    return true;
  }
  if (STARTS_WITH_CI(name, "ROWLEAD_")) {
    const long long i = std::atoll(name + 8);
    if (i >= 1 && i <= head_.nrow) new_leads_[static_cast<std::size_t>(i - 1)] = text_real(value).value_or(0.0f);
    return true;
  }
  return false;
}

CPLErr grid_dataset::SetMetadataItem(const char* name, const char* value, const char* domain) {
  if (update_ && (domain == nullptr || domain[0] == '\0') && take_item(name, value))
    return GDALDataset::SetMetadataItem(name, value, domain);
  return GDALPamDataset::SetMetadataItem(name, value, domain);
}

CPLErr grid_dataset::SetMetadata(char** md, const char* domain) {
  if (update_ && (domain == nullptr || domain[0] == '\0')) {
    CPLStringList rest;
    for (char** p = md; p != nullptr && *p != nullptr; ++p) {
      char* key = nullptr;
      const char* value = CPLParseNameValue(*p, &key);
      if (key == nullptr || !take_item(key, value)) rest.AddString(*p);
      else GDALDataset::SetMetadataItem(key, value, domain);
      CPLFree(key);
    }
    return rest.empty() ? CE_None : GDALPamDataset::SetMetadata(rest.List(), domain);
  }
  return GDALPamDataset::SetMetadata(md, domain);
}

// The header and the row leads that were set, written into the file before it is closed.
CPLErr grid_dataset::finish_update() {
  std::lock_guard<std::mutex> hold(lock_);
  CPLErr result = CE_None;
  if (header_changed_) {
    const std::string e = write_record_at(file_, first_record_at, header_record(head_));
    if (!e.empty()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: header record: %s", GetDescription(), e.c_str());
      result = CE_Failure;
    }
  }
  for (std::size_t i = 0; i < new_leads_.size() && result == CE_None; ++i) {
    if (!new_leads_[i]) continue;
    const int line = static_cast<int>(i);
    if (load_row(line) != CE_None) return CE_Failure;
    store_f32(row_.data(), *new_leads_[i]);
    result = write_row(line);
  }
  update_ = false;
  return result;
}

}  // namespace

void register_grid_driver() {
  if (!GDAL_CHECK_VERSION(grid_driver_name)) return;
  if (GDALGetDriverByName(grid_driver_name) != nullptr) return;
  auto* d = new GDALDriver();
  d->SetDescription(grid_driver_name);
  d->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
  d->SetMetadataItem(GDAL_DMD_LONGNAME, "Standard grid file (node values in framed records)");
  d->SetMetadataItem(GDAL_DMD_EXTENSIONS, "grd");
  d->SetMetadataItem(GDAL_DMD_CREATIONDATATYPES, "Float32");
  d->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
  d->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST,
                     "<CreationOptionList>"
                     "<Option name='TITLE' type='string' description='Title of the grid (56 characters)'/>"
                     "<Option name='IDENT' type='string' description='Ident of the grid (8 characters)'/>"
                     "</CreationOptionList>");
  d->pfnIdentify = grid_dataset::Identify;
  d->pfnOpen = grid_dataset::Open;
  d->pfnCreateCopy = grid_dataset::CreateCopy;
  d->pfnCreate = grid_dataset::Create;
  GetGDALDriverManager()->RegisterDriver(d);
}

}  // namespace suitegdal
