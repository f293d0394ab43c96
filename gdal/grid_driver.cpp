// The raster driver of standard grid files. A grid of ncol x nrow nodes with nval values each is
// a raster of ncol x nrow pixels and nval Float32 bands; row 1 is pixel line 0.
//
// What the file holds is answered from the dataset's own members, never from GDAL's PAM: the
// header's title and ident are default-domain items; each row's leading value is an item of the
// ROWLEADS domain, read only when that domain is asked for; a grid placed by a column coordinate
// record has its placing values and column coordinates in the COLUMNS domain and, for GDAL's
// warper, geolocation arrays (the GEOLOCATION domain, whose X and Y datasets are
// STDGRID:"file":X and STDGRID:"file":Y). Everything a user sets beyond that (a coordinate
// system, nodata, descriptions, statistics, other items) goes to PAM, into the .aux.xml beside
// the grid, so the grid's own bytes never change for it.
//
// Every row record has the same length, so a row is found by its offset and a window reads only
// the segments of its own rows that hold its columns.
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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpl_string.h"
#include "gdal/drivers.h"
#include "gdal/guard.h"
#include "gdal/new_file.h"
#include "gdal/numbers.h"
#include "gdal/record_file.h"
#include "gdal/srs_sidecar.h"
#include "gdal/words.h"
#include "gdal_pam.h"
#include "ogr_spatialref.h"
#include "recio/layouts.h"

namespace suitegdal {
namespace {

namespace lay = recio::layouts;

// The metadata domains of the file's own records.
constexpr const char* leads_domain = "ROWLEADS";
constexpr const char* columns_domain = "COLUMNS";
constexpr const char* geolocation_domain = "GEOLOCATION";
constexpr const char* structure_domain = "IMAGE_STRUCTURE";
constexpr const char* lead_prefix = "ROWLEAD_";
constexpr const char* column_prefix = "COLUMN_";
// The geolocation arrays of a grid: `STDGRID:"file":X` (the columns) and `...:Y` (the rows).
constexpr const char* coordinates_prefix = "STDGRID:";

bool default_domain(const char* domain) { return domain == nullptr || domain[0] == '\0'; }

// The placing items of a grid placed by its column coordinate record.
constexpr std::array<const char*, 4> placing_names{"X0", "DX", "Y0", "DY"};

// Whether `name` is an item of the default domain that the file itself holds (or, for row leads
// and columns, held in the default domain before they had domains of their own).
bool file_item(const char* name) {
  if (EQUAL(name, GDALMD_AREA_OR_POINT) || EQUAL(name, "TITLE") || EQUAL(name, "IDENT")) return true;
  for (const char* p : placing_names)
    if (EQUAL(name, p)) return true;
  return STARTS_WITH_CI(name, lead_prefix) || STARTS_WITH_CI(name, column_prefix);
}

std::string item_name(const char* prefix, std::uint64_t n) { return prefix + std::to_string(n); }

// The number of an item named prefix + n (1 to most), or 0.
std::uint64_t item_number(std::string_view name, std::string_view prefix, std::uint64_t most) {
  if (name.size() <= prefix.size() || !EQUALN(name.data(), prefix.data(), prefix.size())) return 0;
  std::uint64_t n = 0;
  const char* end = name.data() + name.size();
  auto r = std::from_chars(name.data() + prefix.size(), end, n);
  return r.ec == std::errc() && r.ptr == end && n >= 1 && n <= most ? n : 0;
}

// A text cut to n bytes at most, never inside a UTF-8 character.
std::string_view cut_text(std::string_view s, std::size_t n) { return s.substr(0, utf8_boundary(s, n)); }

// A text for a header field of n bytes: cut with a warning naming the field, or refused when
// `strict`. False when refused.
bool header_text(const char* what, std::string_view value, std::size_t n, bool strict, char* field) {
  const std::string_view kept = cut_text(value, n);
  if (kept.size() != value.size()) {
    CPLError(strict ? CE_Failure : CE_Warning, CPLE_NotSupported,
             "%s of %zu bytes does not fit the header's %zu: %s \"%.*s\"", what, value.size(), n,
             strict ? "refused under -strict; cut, it would be" : "cut to", static_cast<int>(kept.size()), kept.data());
    if (strict) return false;
  }
  std::memset(field, ' ', n);
  std::memcpy(field, kept.data(), kept.size());
  return true;
}

std::string shown_text(const char* field, std::size_t n) {
  return trimmed_text(reinterpret_cast<const std::byte*>(field), n);
}

lay::grid_header new_header(int ncol, int nrow, int nval) {
  lay::grid_header h{};
  std::memset(h.title, ' ', sizeof h.title);
  std::memset(h.ident, ' ', sizeof h.ident);
  h.ncol = ncol;
  h.nrow = nrow;
  h.nval = nval;
  return h;
}

// GDAL's placing of a raster without a geotransform: pixel centres at 0.5, 1.5, ...
void default_placing(lay::grid_header& h) {
  h.x0 = 0.5f;
  h.dx = 1;
  h.y0 = 0.5f;
  h.dy = 1;
}

// x0, dx, y0, dy from a north-up geotransform (the nodes are the pixel centres). A rotated one,
// one that 32-bit reals cannot hold and one with dx 0 (which would read as a column coordinate
// record) are refused; values that 32-bit reals hold only rounded are warned about by name, and
// refused when `strict`. False, with the error reported, when refused.
bool header_placing(const double* gt, lay::grid_header& h, bool strict) {
  if (gt[2] != 0.0 || gt[4] != 0.0) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "a standard grid cannot hold a rotated or sheared geotransform (terms %.17g and %.17g); "
             "warp the raster north-up first",
             gt[2], gt[4]);
    return false;
  }
  const double want[4] = {gt[0] + gt[1] / 2, gt[1], gt[3] + gt[5] / 2, gt[5]};
  float got[4];
  for (int k = 0; k < 4; ++k) {
    got[k] = static_cast<float>(want[k]);
    if (!std::isfinite(got[k]) || (k == 1 && got[k] == 0.0f)) {
      CPLError(CE_Failure, CPLE_NotSupported, "the geotransform (%.17g, %.17g, %.17g, %.17g) does not fit 32-bit reals",
               gt[0], gt[1], gt[3], gt[5]);
      return false;
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (static_cast<double>(got[k]) == want[k]) continue;
    CPLError(strict ? CE_Failure : CE_Warning, CPLE_NotSupported,
             "%s %.17g does not fit a 32-bit real exactly: %s %s", placing_names[static_cast<std::size_t>(k)], want[k],
             strict ? "refused under -strict; it would be" : "held as", real_text(got[k]).c_str());
    if (strict) return false;
  }
  h.x0 = got[0];
  h.dx = got[1];
  h.y0 = got[2];
  h.dy = got[3];
  return true;
}

std::array<std::byte, lay::grid_header_bytes> header_record(const lay::grid_header& h) {
  std::array<std::byte, lay::grid_header_bytes> b{};
  lay::encode_grid_header(h, b);
  return b;
}

bool same_header(const lay::grid_header& a, const lay::grid_header& b) { return header_record(a) == header_record(b); }

// ---- Where a new grid is written ----

// A new grid is written beside its name and renamed to it when complete (gdal/new_file.h). A grid
// whose rename fails is complete: it is kept under its temporary name, and the error says so.
bool put_grid_in_place(const new_file& place) {
  const std::string why = put_in_place(place);
  if (why.empty()) return true;
  CPLError(CE_Failure, CPLE_FileIO, "%s: the grid is complete but cannot be renamed to its name (%s): it is kept as %s",
           place.name.c_str(), why.c_str(), place.temporary.c_str());
  return false;
}

// Whether a grid of these counts can be written: its file's bytes must be counted in 64 bits
// and fit the free space where it goes, and one row record (which the writer holds whole) must
// fit GDAL's block cache. False, with the error reported, before anything is written.
bool writable_size(const char* name, const lay::grid_header& h) {
  const auto ncol = static_cast<std::uint64_t>(h.ncol), nrow = static_cast<std::uint64_t>(h.nrow),
             nval = static_cast<std::uint64_t>(h.nval);
  const std::uint64_t row = lay::row_record_bytes(ncol * nval);  // below 2^64: each count below 2^31
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t lengths = 2 * ((row + recio::framing::segment_max - 1) / recio::framing::segment_max);
  const std::uint64_t row_framed = row <= most - lengths ? row + lengths : 0;
  std::uint64_t bytes = first_record_at + framed_size(lay::grid_header_bytes) + recio::framing::end_mark_size +
                        (lay::has_column_record(h) ? framed_size(lay::column_record_bytes(h.ncol)) : 0);
  if (row_framed == 0 || nrow > (most - bytes) / row_framed) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "%s: a grid of %d x %d nodes with %d values each has more bytes than 64-bit sizes count", name, h.ncol,
             h.nrow, h.nval);
    return false;
  }
  bytes += nrow * row_framed;
  const auto cache = static_cast<std::uint64_t>(std::max<GIntBig>(GDALGetCacheMax64(), 0));
  if (row > cache || row > std::numeric_limits<std::size_t>::max() / 2) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "%s: a row of %d x %d values takes %llu bytes, more than GDAL's block cache holds (%llu bytes, "
             "GDAL_CACHEMAX); a grid is written a row at a time",
             name, h.ncol, h.nval, static_cast<unsigned long long>(row), static_cast<unsigned long long>(cache));
    return false;
  }
  const GIntBig free = VSIGetDiskFreeSpace(CPLGetDirname(name));
  if (free >= 0 && bytes > static_cast<std::uint64_t>(free)) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: the grid takes %llu bytes, more than the %llu free where it goes",
             name, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(free));
    return false;
  }
  return true;
}

class grid_band;

class grid_dataset final : public GDALPamDataset {
  friend class grid_band;

 public:
  grid_dataset() = default;
  ~grid_dataset() override;

  static int Identify(GDALOpenInfo* info);
  static GDALDataset* Open(GDALOpenInfo* info);
  static GDALDataset* CreateCopy(const char* name, GDALDataset* src, int strict, char** options,
                                 GDALProgressFunc progress, void* progress_data);
  static GDALDataset* Create(const char* name, int xsize, int ysize, int bands, GDALDataType type, char** options);

  CPLErr GetGeoTransform(double* gt) override;
  const OGRSpatialReference* GetSpatialRef() const override;
  // A created grid's blocks only: its .aux.xml is written when the grid is under its name.
  void FlushCache(bool at_closing) override {
    if (place_.temporary.empty()) GDALPamDataset::FlushCache(at_closing);
    else GDALDataset::FlushCache(at_closing);
  }

  // The calls that allocate run guarded, as every call GDAL makes into the driver.
  CPLErr SetGeoTransform(double* gt) override {
    return guarded(CE_Failure, [&] { return set_geotransform(gt); });
  }
  char** GetFileList() override {
    return guarded<char**>(nullptr, [&] { return file_list(); });
  }
  char** GetMetadataDomainList() override {
    return guarded<char**>(nullptr, [&] { return domain_list(); });
  }
  char** GetMetadata(const char* domain) override {
    return guarded<char**>(nullptr, [&] { return metadata(domain); });
  }
  const char* GetMetadataItem(const char* name, const char* domain) override {
    return guarded<const char*>(nullptr, [&] { return metadata_item(name, domain); });
  }
  CPLErr SetMetadata(char** md, const char* domain) override {
    return guarded(CE_Failure, [&] { return set_metadata(md, domain); });
  }
  CPLErr SetMetadataItem(const char* name, const char* value, const char* domain) override {
    return guarded(CE_Failure, [&] { return set_metadata_item(name, value, domain); });
  }

  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh, GDALDataType type,
                   int nbands, int* bands, GSpacing pixel_space, GSpacing line_space, GSpacing band_space,
                   GDALRasterIOExtraArg* extra) override;

 private:
  // The grid of info->fpL, shown (and its .aux.xml and .prj found) under `name`.
  static grid_dataset* open_grid(GDALOpenInfo* info, const char* name);
  static GDALDataset* open_coordinates(const char* name);

  CPLErr set_geotransform(double* gt);
  char** file_list();
  char** domain_list();
  char** metadata(const char* domain);
  const char* metadata_item(const char* name, const char* domain);
  CPLErr set_metadata(char** md, const char* domain);
  CPLErr set_metadata_item(const char* name, const char* value, const char* domain);

  // The node values of columns [x, x + w) of rows [y, y + h), every value of each node, into
  // window_ (row after row). Errors are reported.
  CPLErr read_window(int x, int y, int w, int h);
  // Values of `band` from window_'s row `i` (w nodes) into `to` as `type`.
  void copy_values(int band, int i, int w, void* to, GDALDataType type, GSpacing pixel_space);
  bool load_leads();
  CPLErr set_file_item(const char* name, const char* value);
  CPLErr set_lead(std::uint64_t row, const char* value);
  // A row of a dataset open for update: read whole into row_, and written again.
  CPLErr load_row(int line);
  CPLErr write_row(int line);
  CPLErr finish_update();
  // Everything still to write, the file closed and, for a created grid, its temporary renamed
  // to its name, or removed when anything failed. Errors are reported.
  void close_grid();
  void refresh_placing_texts();
  void drop_file_items_from_pam();

  VSILFILE* file_ = nullptr;
  lay::grid_header head_{};
  lay::grid_header file_head_{};  // the header as the file holds it
  std::string title_, ident_;     // as shown: trailing blanks removed
  std::array<std::string, 4> placing_texts_;
  std::unique_ptr<fixed_records> rows_;
  std::uint64_t rows_at_ = 0;
  std::vector<float> columns_;
  std::vector<std::byte> window_;
  std::vector<std::byte> row_;
  int row_line_ = -1;
  CPLStringList default_md_, structure_md_, leads_md_, columns_md_, geolocation_md_;
  bool leads_loaded_ = false;
  std::string item_;  // the answer of GetMetadataItem for one row lead
  bool update_ = false;
  bool header_changed_ = false;
  bool cloning_ = false;  // CloneInfo of CreateCopy: the source's file items are already written
  new_file place_;        // a created grid's places: written at its temporary, renamed at the close
  bool write_failed_ = false;
  std::vector<std::optional<float>> new_leads_;
  OGRSpatialReference* sidecar_srs_ = nullptr;
  std::string sidecar_;  // the .prj beside the grid, when there is one
};

class grid_band final : public GDALPamRasterBand {
 public:
  grid_band(grid_dataset* ds, int band) {
    poDS = ds;
    nBand = band;
    eDataType = GDT_Float32;
    nBlockXSize = ds->GetRasterXSize();
    nBlockYSize = 1;
    eAccess = ds->GetAccess();
  }

  CPLErr IReadBlock(int, int line, void* image) override {
    return guarded<CPLErr>(CE_Failure, [&]() -> CPLErr {
      auto* ds = static_cast<grid_dataset*>(poDS);
      if (ds->read_window(0, line, nBlockXSize, 1) != CE_None) return CE_Failure;
      ds->copy_values(nBand, 0, nBlockXSize, image, GDT_Float32, 4);
      return CE_None;
    });
  }

  // Reads at full resolution go from the row records straight into the caller's buffer, past
  // GDAL's block cache: a window of a large grid touches only its own part of each of its rows.
  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh, GDALDataType type,
                   GSpacing pixel_space, GSpacing line_space, GDALRasterIOExtraArg* extra) override {
    return guarded<CPLErr>(CE_Failure, [&]() -> CPLErr {
      auto* ds = static_cast<grid_dataset*>(poDS);
      int band = nBand;
      if (rw != GF_Read || bw != w || bh != h || ds->update_)
        return GDALPamRasterBand::IRasterIO(rw, x, y, w, h, data, bw, bh, type, pixel_space, line_space, extra);
      return ds->IRasterIO(rw, x, y, w, h, data, bw, bh, type, 1, &band, pixel_space, line_space, 0, extra);
    });
  }

  // A block of a dataset open for update: its values go into the row, which is written again
  // whole at its place (every row keeps its framed length).
  CPLErr IWriteBlock(int, int line, void* image) override {
    auto* ds = static_cast<grid_dataset*>(poDS);
    const CPLErr written = guarded<CPLErr>(CE_Failure, [&]() -> CPLErr {
      if (ds->load_row(line) != CE_None) return CE_Failure;
      const auto nval = static_cast<std::size_t>(ds->head_.nval);
      std::byte* at = ds->row_.data() + lay::row_nodes_at + lay::word_bytes * static_cast<std::size_t>(nBand - 1);
      const auto* in = static_cast<const float*>(image);
      for (int j = 0; j < nBlockXSize; ++j, at += lay::word_bytes * nval) lay::store_f32(at, in[j]);
      return ds->write_row(line);
    });
    // A block that did not reach its row leaves the grid incomplete: its close fails.
    if (written != CE_None) ds->write_failed_ = true;
    return written;
  }
};

// A geolocation array of a grid placed by its column coordinate record: one line of Float64
// coordinates, the columns' (X) or the rows' (Y).
class coordinate_dataset final : public GDALDataset {
 public:
  explicit coordinate_dataset(std::vector<double> values) : values_(std::move(values)) {
    nRasterXSize = static_cast<int>(values_.size());
    nRasterYSize = 1;
    SetBand(1, new coordinate_band(this));
  }

 private:
  class coordinate_band final : public GDALRasterBand {
   public:
    explicit coordinate_band(coordinate_dataset* ds) {
      poDS = ds;
      nBand = 1;
      eDataType = GDT_Float64;
      nBlockXSize = ds->GetRasterXSize();
      nBlockYSize = 1;
    }
    CPLErr IReadBlock(int, int, void* image) override {
      return guarded<CPLErr>(CE_Failure, [&] {
        const auto& v = static_cast<coordinate_dataset*>(poDS)->values_;
        std::memcpy(image, v.data(), v.size() * sizeof(double));
        return CE_None;
      });
    }
  };
  std::vector<double> values_;
};

// What a copy into a stream that cannot be read again (/vsistdout/) gives back: the grid's
// counts, and bands whose reads fail saying so.
class written_grid final : public GDALDataset {
 public:
  written_grid(const char* name, const lay::grid_header& h) {
    SetDescription(name);
    nRasterXSize = h.ncol;
    nRasterYSize = h.nrow;
    for (int b = 1; b <= h.nval; ++b) SetBand(b, new written_band(this, b));
  }

 private:
  class written_band final : public GDALRasterBand {
   public:
    written_band(written_grid* ds, int band) {
      poDS = ds;
      nBand = band;
      eDataType = GDT_Float32;
      nBlockXSize = ds->GetRasterXSize();
      nBlockYSize = 1;
    }
    CPLErr IReadBlock(int, int, void*) override {
      CPLError(CE_Failure, CPLE_NotSupported, "%s: the grid was written to a stream and cannot be read back",
               poDS->GetDescription());
      return CE_Failure;
    }
  };
};

CPLErr grid_dataset::IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int bw, int bh,
                               GDALDataType type, int nbands, int* bands, GSpacing pixel_space,
                               GSpacing line_space, GSpacing band_space, GDALRasterIOExtraArg* extra) {
  return guarded<CPLErr>(CE_Failure, [&]() -> CPLErr {
    if (rw != GF_Read || bw != w || bh != h || update_)
      return GDALPamDataset::IRasterIO(rw, x, y, w, h, data, bw, bh, type, nbands, bands, pixel_space, line_space,
                                       band_space, extra);
    // Rows in runs that keep the window's buffer small, each run read at once.
    const std::uint64_t node_bytes = lay::word_bytes * static_cast<std::uint64_t>(head_.nval);
    const int run = static_cast<int>(
        std::clamp<std::uint64_t>((std::uint64_t{4} << 20) / (node_bytes * static_cast<std::uint64_t>(w)), 1, 4096));
    for (int i0 = 0; i0 < h; i0 += run) {
      const int n = std::min(run, h - i0);
      if (read_window(x, y + i0, w, n) != CE_None) return CE_Failure;
      for (int i = 0; i < n; ++i)
        for (int b = 0; b < nbands; ++b)
          copy_values(bands[b], i, w, static_cast<GByte*>(data) + (i0 + i) * line_space + b * band_space, type,
                      pixel_space);
      if (extra != nullptr && extra->pfnProgress != nullptr &&
          !extra->pfnProgress(1.0 * (i0 + n) / h, "", extra->pProgressData)) {
        CPLError(CE_Failure, CPLE_UserInterrupt, "User terminated RasterIO");
        return CE_Failure;
      }
    }
    return CE_None;
  });
}

CPLErr grid_dataset::read_window(int x, int y, int w, int h) {
  const std::uint64_t node_bytes = lay::word_bytes * static_cast<std::uint64_t>(head_.nval);
  const std::uint64_t from = lay::row_nodes_at + node_bytes * static_cast<std::uint64_t>(x);
  const std::uint64_t to = from + node_bytes * static_cast<std::uint64_t>(w);
  window_.resize(static_cast<std::size_t>((to - from) * static_cast<std::uint64_t>(h)));
  std::uint64_t where = 0;
  const std::string e = rows_->read(file_, static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(h), from, to,
                                    window_.data(), where);
  if (e.empty()) return CE_None;
  CPLError(CE_Failure, CPLE_FileIO, "%s: row %llu: %s", GetDescription(), static_cast<unsigned long long>(where) + 1,
           e.c_str());
  return CE_Failure;
}

void grid_dataset::copy_values(int band, int i, int w, void* to, GDALDataType type, GSpacing pixel_space) {
  const auto nval = static_cast<std::size_t>(head_.nval);
  const std::size_t row = lay::word_bytes * nval * static_cast<std::size_t>(w);
  const std::byte* from =
      window_.data() + row * static_cast<std::size_t>(i) + lay::word_bytes * static_cast<std::size_t>(band - 1);
  if constexpr (std::endian::native == std::endian::little) {
    GDALCopyWords64(from, GDT_Float32, static_cast<int>(lay::word_bytes * nval), to, type,
                    static_cast<int>(pixel_space), w);
  } else {
    std::vector<float> v(static_cast<std::size_t>(w));
    for (std::size_t j = 0; j < v.size(); ++j) v[j] = lay::load_f32(from + lay::word_bytes * nval * j);
    GDALCopyWords64(v.data(), GDT_Float32, 4, to, type, static_cast<int>(pixel_space), w);
  }
}

grid_dataset::~grid_dataset() {
  close_grid();
  if (sidecar_srs_ != nullptr) sidecar_srs_->Release();
}

void grid_dataset::close_grid() {
  const bool writing = update_;
  if (!guarded(false, [&] {
        GDALDataset::FlushCache(true);  // the .aux.xml after the grid, by GDALPamDataset
        return true;
      }))
    write_failed_ = true;
  if (update_ && guarded(CE_Failure, [&] { return finish_update(); }) != CE_None) write_failed_ = true;
  if (file_ != nullptr) {
    if (VSIFCloseL(file_) != 0 && writing) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed at the close", GetDescription());
      write_failed_ = true;
    }
    file_ = nullptr;
  }
  if (place_.temporary.empty()) return;
  if (write_failed_) {
    VSIUnlink(place_.temporary.c_str());
    nPamFlags &= ~GPF_DIRTY;  // no .aux.xml beside a grid that is not there
    CPLError(CE_Failure, CPLE_FileIO, "%s: the grid is not complete: it was not put under its name",
             GetDescription());
  } else if (!put_grid_in_place(place_)) {
    nPamFlags &= ~GPF_DIRTY;
  }
  place_.temporary.clear();
}

// ---- Identification ----

// Counts that a grid's header may hold, as far as telling a damaged grid from another file goes.
bool likely_count(std::int32_t n) { return n >= 1 && n <= (1 << 24); }

// From the bytes GDAL shows: the file mark, a first record of 92 bytes, positive counts and a
// next record of the length the header's counts call for (the column coordinate record or row
// 1), or the start of one as far as the bytes go. A first record of 92 bytes whose counts look
// like a grid's but whose next record does not fit them is a damaged grid: unknown, so that Open
// says what is wrong. A post file of 92-byte records holds reals where a header holds counts,
// which read as zero or as counts far beyond any grid's.
int grid_dataset::Identify(GDALOpenInfo* info) {
  if (STARTS_WITH_CI(info->pszFilename, coordinates_prefix)) return TRUE;
  if (info->pabyHeader == nullptr || info->nHeaderBytes <= 0) return FALSE;
  const file_glance g = glance({info->pabyHeader, static_cast<std::size_t>(info->nHeaderBytes)});
  if (!g.marked || !g.first.whole || g.first.length != lay::grid_header_bytes) return FALSE;
  const lay::grid_header head =
      lay::decode_grid_header(std::span<const std::byte, lay::grid_header_bytes>(
          reinterpret_cast<const std::byte*>(g.first_bytes.data()), lay::grid_header_bytes));
  if (head.ncol > 0 && head.nrow > 0 && head.nval > 0) {
    const std::uint64_t next =
        lay::has_column_record(head) ? lay::column_record_bytes(head.ncol) : lay::row_record_bytes(head);
    if (g.second.whole ? g.second.length == next : g.second.cut && g.second.length < next) return TRUE;
  }
  const int likely = likely_count(head.ncol) + likely_count(head.nrow) + likely_count(head.nval);
  return likely >= 2 ? GDAL_IDENTIFY_UNKNOWN : FALSE;
}

GDALDataset* grid_dataset::Open(GDALOpenInfo* info) {
  if (STARTS_WITH_CI(info->pszFilename, coordinates_prefix)) return open_coordinates(info->pszFilename);
  if (Identify(info) == FALSE || info->fpL == nullptr) return nullptr;
  return open_grid(info, info->pszFilename);
}

// STDGRID:"file":X or STDGRID:file:Y.
GDALDataset* grid_dataset::open_coordinates(const char* name) {
  std::string rest(name + std::strlen(coordinates_prefix));
  const std::size_t colon = rest.rfind(':');
  const std::string which = colon == std::string::npos ? "" : rest.substr(colon + 1);
  std::string path = colon == std::string::npos ? "" : rest.substr(0, colon);
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  if (path.empty() || (!EQUAL(which.c_str(), "X") && !EQUAL(which.c_str(), "Y"))) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: a grid's coordinates are named STDGRID:\"file\":X or :Y", name);
    return nullptr;
  }
  GDALOpenInfo inner(path.c_str(), GA_ReadOnly);
  if (Identify(&inner) == FALSE || inner.fpL == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s is not a standard grid file", name, path.c_str());
    return nullptr;
  }
  std::unique_ptr<grid_dataset> grid(open_grid(&inner, path.c_str()));
  if (!grid) return nullptr;
  std::vector<double> values;
  if (EQUAL(which.c_str(), "X")) {
    values.assign(grid->columns_.begin(), grid->columns_.end());
    if (values.empty())
      for (int j = 0; j < grid->head_.ncol; ++j) values.push_back(grid->head_.x0 + j * static_cast<double>(grid->head_.dx));
  } else {
    for (int i = 0; i < grid->head_.nrow; ++i) values.push_back(grid->head_.y0 + i * static_cast<double>(grid->head_.dy));
  }
  auto* ds = new coordinate_dataset(std::move(values));
  ds->SetDescription(name);
  return ds;
}

// ---- Opening ----

grid_dataset* grid_dataset::open_grid(GDALOpenInfo* info, const char* name) {
  auto fail = [&](const std::string& what) -> grid_dataset* {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name, what.c_str());
    return nullptr;
  };
  if (info->fpL == nullptr)
    return fail(info->eAccess == GA_Update ? "cannot be opened for update" : "cannot be opened");
  auto ds = std::make_unique<grid_dataset>();
  ds->file_ = info->fpL;
  info->fpL = nullptr;
  ds->eAccess = info->eAccess;

  if (VSIFSeekL(ds->file_, 0, SEEK_END) != 0) return fail("cannot find the file's size");
  const std::uint64_t size = VSIFTellL(ds->file_);

  std::array<std::byte, lay::grid_header_bytes> hb{};
  record_read r = read_record_at(ds->file_, first_record_at, framed_size(lay::grid_header_bytes), hb);
  if (!r.ok()) return fail("header record: " + r.error);
  if (r.length != lay::grid_header_bytes)
    return fail("the first record holds " + std::to_string(r.length) + " bytes, not a header's 92");
  ds->head_ = ds->file_head_ = lay::decode_grid_header(hb);
  const lay::grid_header& head = ds->head_;
  if (head.ncol <= 0 || head.nrow <= 0 || head.nval <= 0)
    return fail("the header's counts are not those of a grid: ncol " + std::to_string(head.ncol) + ", nrow " +
                std::to_string(head.nrow) + ", nval " + std::to_string(head.nval));

  // The counts must fit the file before anything is sized from them.
  std::uint64_t at = first_record_at + framed_size(lay::grid_header_bytes);
  const std::uint64_t column_bytes = lay::has_column_record(head) ? lay::column_record_bytes(head.ncol) : 0;
  if (lay::has_column_record(head)) {
    if (column_bytes > size) return fail("the header's " + std::to_string(head.ncol) + " columns do not fit the file");
    at += framed_size(column_bytes);
  }
  const std::uint64_t row_bytes = lay::row_record_bytes(head);
  if (row_bytes > size)
    return fail("the header's rows of " + std::to_string(head.ncol) + " x " + std::to_string(head.nval) +
                " values are longer than the file");
  const std::uint64_t row_framed = framed_size(row_bytes);
  if (at > size || static_cast<std::uint64_t>(head.nrow) > (size - at) / row_framed)
    return fail("the file is shorter than its header's " + std::to_string(head.nrow) + " rows of " +
                std::to_string(head.ncol) + " x " + std::to_string(head.nval) + " values");
  const std::uint64_t end = at + static_cast<std::uint64_t>(head.nrow) * row_framed;
  if (size != end && !end_mark_at(ds->file_, end, size))
    return fail("the file holds more than its header's rows (rows of unequal length, or bytes after the last row)");
  if (!GDALCheckDatasetDimensions(head.ncol, head.nrow) || !GDALCheckBandCount(head.nval, FALSE)) return nullptr;

  // Row 1 must begin as a row of the header's length does: a damaged first row is told at once.
  ds->rows_ = std::make_unique<fixed_records>(at, row_bytes);
  ds->rows_at_ = at;
  {
    std::array<std::byte, lay::word_bytes> lead{};
    std::uint64_t where = 0;
    const std::string e = ds->rows_->read(ds->file_, 0, 1, 0, lay::word_bytes, lead.data(), where);
    if (!e.empty()) return fail("row 1: " + e);
  }

  if (lay::has_column_record(head)) {
    std::vector<std::byte> cb(static_cast<std::size_t>(column_bytes));
    r = read_record_at(ds->file_, first_record_at + framed_size(lay::grid_header_bytes), framed_size(column_bytes), cb);
    if (!r.ok()) return fail("column coordinate record: " + r.error);
    if (r.length != column_bytes) return fail("the column coordinate record does not hold ncol values");
    ds->columns_.resize(static_cast<std::size_t>(head.ncol));
    lay::decode_reals(cb, ds->columns_);
  }

  ds->nRasterXSize = head.ncol;
  ds->nRasterYSize = head.nrow;
  ds->title_ = shown_text(head.title, sizeof head.title);
  ds->ident_ = shown_text(head.ident, sizeof head.ident);
  ds->refresh_placing_texts();
  ds->structure_md_.SetNameValue("INTERLEAVE", "PIXEL");
  ds->update_ = info->eAccess == GA_Update;
  for (int b = 1; b <= head.nval; ++b) ds->SetBand(b, new grid_band(ds.get(), b));

  ds->SetDescription(name);
  ds->sidecar_ = find_srs_sidecar(name, info->GetSiblingFiles());
  if (!ds->sidecar_.empty()) ds->sidecar_srs_ = read_srs_sidecar(name, info->GetSiblingFiles());
  ds->TryLoadXML(info->GetSiblingFiles());
  ds->drop_file_items_from_pam();
  ds->oOvManager.Initialize(ds.get(), name);
  return ds.release();
}

// An .aux.xml written before the file's items had their own answers may hold copies of them:
// they are dropped (the file's own bytes answer for them), and the .aux.xml is written again
// without them.
void grid_dataset::drop_file_items_from_pam() {
  char** pam = GDALPamDataset::GetMetadata("");
  CPLStringList users;
  bool dropped = false;
  for (char** p = pam; p != nullptr && *p != nullptr; ++p) {
    char* key = nullptr;
    CPLParseNameValue(*p, &key);
    if (key != nullptr && file_item(key)) dropped = true;
    else users.AddString(*p);
    CPLFree(key);
  }
  if (dropped) GDALPamDataset::SetMetadata(users.List(), "");
}

void grid_dataset::refresh_placing_texts() {
  const float v[4] = {head_.x0, head_.dx, head_.y0, head_.dy};
  for (std::size_t k = 0; k < 4; ++k) placing_texts_[k] = real_text(v[k]);
}

// ---- The file's own items ----

char** grid_dataset::domain_list() {
  return BuildMetadataDomainList(GDALPamDataset::GetMetadataDomainList(), TRUE, "", structure_domain, leads_domain,
                                 lay::has_column_record(head_) ? columns_domain : nullptr,
                                 lay::has_column_record(head_) ? geolocation_domain : nullptr, nullptr);
}

// The leading values of the rows, read when first asked for: the first segment of every row
// record (and its last, which tells that the row has its length), many rows at a time.
bool grid_dataset::load_leads() {
  if (leads_loaded_) return true;
  const auto nrow = static_cast<std::uint64_t>(head_.nrow);
  std::vector<std::byte> words;
  CPLStringList md;
  constexpr std::uint64_t run = 65536;
  for (std::uint64_t i0 = 0; i0 < nrow; i0 += run) {
    const std::uint64_t n = std::min(run, nrow - i0);
    words.resize(static_cast<std::size_t>(n * lay::word_bytes));
    std::uint64_t where = 0;
    const std::string e = rows_->read(file_, i0, n, lay::rowlead_at, lay::rowlead_at + lay::word_bytes, words.data(), where);
    if (!e.empty()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: row %llu: %s", GetDescription(), static_cast<unsigned long long>(where) + 1,
               e.c_str());
      return false;
    }
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::size_t row = static_cast<std::size_t>(i0 + k);
      const float lead = new_leads_.empty() || !new_leads_[row] ? lay::load_f32(words.data() + k * lay::word_bytes)
                                                                : *new_leads_[row];
      md.AddNameValue(item_name(lead_prefix, i0 + k + 1).c_str(), real_text(lead).c_str());
    }
  }
  leads_md_ = std::move(md);
  leads_loaded_ = true;
  return true;
}

char** grid_dataset::metadata(const char* domain) {
  if (default_domain(domain)) {
    default_md_ = CPLStringList(CSLDuplicate(GDALPamDataset::GetMetadata("")), TRUE);
    default_md_.SetNameValue(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
    default_md_.SetNameValue("TITLE", title_.c_str());
    default_md_.SetNameValue("IDENT", ident_.c_str());
    default_md_.Sort();
    return default_md_.List();
  }
  if (EQUAL(domain, structure_domain)) return structure_md_.List();
  if (EQUAL(domain, leads_domain)) return load_leads() ? leads_md_.List() : nullptr;
  if (lay::has_column_record(head_) && EQUAL(domain, columns_domain)) {
    if (columns_md_.empty()) {
      for (std::size_t k = 0; k < 4; ++k) columns_md_.AddNameValue(placing_names[k], placing_texts_[k].c_str());
      for (std::size_t j = 0; j < columns_.size(); ++j)
        columns_md_.AddNameValue(item_name(column_prefix, j + 1).c_str(), real_text(columns_[j]).c_str());
    }
    return columns_md_.List();
  }
  if (lay::has_column_record(head_) && EQUAL(domain, geolocation_domain)) {
    const std::string quoted = std::string(coordinates_prefix) + "\"" + GetDescription() + "\"";
    geolocation_md_.Clear();
    geolocation_md_.SetNameValue("X_DATASET", (quoted + ":X").c_str());
    geolocation_md_.SetNameValue("X_BAND", "1");
    geolocation_md_.SetNameValue("Y_DATASET", (quoted + ":Y").c_str());
    geolocation_md_.SetNameValue("Y_BAND", "1");
    geolocation_md_.SetNameValue("PIXEL_OFFSET", "0");
    geolocation_md_.SetNameValue("PIXEL_STEP", "1");
    geolocation_md_.SetNameValue("LINE_OFFSET", "0");
    geolocation_md_.SetNameValue("LINE_STEP", "1");
    geolocation_md_.SetNameValue("GEOREFERENCING_CONVENTION", "PIXEL_CENTER");
    if (const OGRSpatialReference* srs = GetSpatialRef()) {
      char* wkt = nullptr;
      if (srs->exportToWkt(&wkt) == OGRERR_NONE) geolocation_md_.SetNameValue("SRS", wkt);
      CPLFree(wkt);
    }
    return geolocation_md_.List();
  }
  return GDALPamDataset::GetMetadata(domain);
}

const char* grid_dataset::metadata_item(const char* name, const char* domain) {
  if (name == nullptr) return nullptr;
  if (default_domain(domain)) {
    if (EQUAL(name, GDALMD_AREA_OR_POINT)) return GDALMD_AOP_POINT;
    if (EQUAL(name, "TITLE")) return title_.c_str();
    if (EQUAL(name, "IDENT")) return ident_.c_str();
    return file_item(name) ? nullptr : GDALPamDataset::GetMetadataItem(name, domain);
  }
  if (EQUAL(domain, leads_domain)) {
    // One lead is read alone: its row's first and last segments.
    const std::uint64_t i = item_number(name, lead_prefix, static_cast<std::uint64_t>(head_.nrow));
    if (i == 0) return nullptr;
    if (leads_loaded_) return leads_md_.FetchNameValue(name);
    if (!new_leads_.empty() && new_leads_[i - 1]) return (item_ = real_text(*new_leads_[i - 1])).c_str();
    std::array<std::byte, lay::word_bytes> w{};
    std::uint64_t where = 0;
    const std::string e = rows_->read(file_, i - 1, 1, lay::rowlead_at, lay::rowlead_at + lay::word_bytes, w.data(), where);
    if (!e.empty()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: row %llu: %s", GetDescription(), static_cast<unsigned long long>(where) + 1,
               e.c_str());
      return nullptr;
    }
    return (item_ = real_text(lay::load_f32(w.data()))).c_str();
  }
  if (EQUAL(domain, structure_domain) || EQUAL(domain, columns_domain) || EQUAL(domain, geolocation_domain))
    return CSLFetchNameValue(GetMetadata(domain), name);
  return GDALPamDataset::GetMetadataItem(name, domain);
}

// A file item set: the same value is no change; a new title or ident of a dataset open for
// update goes into the header when it is closed (as do ROWLEAD_i, which the ROWLEADS domain
// takes too); anything else the file holds cannot be changed this way.
CPLErr grid_dataset::set_file_item(const char* name, const char* value) {
  if (cloning_) return CE_None;
  if (value == nullptr) value = "";
  const char* now = GetMetadataItem(name, "");
  if (now != nullptr && std::strcmp(now, value) == 0) return CE_None;
  const bool title = EQUAL(name, "TITLE"), ident = EQUAL(name, "IDENT");
  if (update_ && (title || ident)) {
    char* field = title ? head_.title : head_.ident;
    header_text(name, value, title ? sizeof head_.title : sizeof head_.ident, false, field);
    (title ? title_ : ident_) = shown_text(field, title ? sizeof head_.title : sizeof head_.ident);
    header_changed_ = true;
    return CE_None;
  }
  if (update_ && STARTS_WITH_CI(name, lead_prefix)) {
    const std::uint64_t i = item_number(name, lead_prefix, static_cast<std::uint64_t>(head_.nrow));
    if (i != 0) return set_lead(i, value);
  }
  CPLError(CE_Failure, CPLE_NotSupported,
           update_ || !(title || ident)
               ? "%s: %s is held by the grid file itself and cannot be set"
               : "%s: %s is held by the grid file itself; open the grid for update to change it",
           GetDescription(), name);
  return CE_Failure;
}

CPLErr grid_dataset::set_lead(std::uint64_t row, const char* value) {
  const std::optional<float> v = text_real(value != nullptr ? value : "");
  if (!v) {
    CPLError(CE_Failure, CPLE_AppDefined, "%s: ROWLEAD_%llu: \"%s\" is not a number", GetDescription(),
             static_cast<unsigned long long>(row), value != nullptr ? value : "");
    return CE_Failure;
  }
  if (new_leads_.empty()) new_leads_.resize(static_cast<std::size_t>(head_.nrow));
  new_leads_[static_cast<std::size_t>(row - 1)] = *v;
  if (leads_loaded_) leads_md_.SetNameValue(item_name(lead_prefix, row).c_str(), real_text(*v).c_str());
  return CE_None;
}

CPLErr grid_dataset::set_metadata_item(const char* name, const char* value, const char* domain) {
  if (name == nullptr) return CE_Failure;
  if (default_domain(domain)) {
    if (file_item(name)) return set_file_item(name, value);
    return GDALPamDataset::SetMetadataItem(name, value, domain);
  }
  if (EQUAL(domain, leads_domain)) {
    const std::uint64_t i = item_number(name, lead_prefix, static_cast<std::uint64_t>(head_.nrow));
    const char* now = GetMetadataItem(name, domain);
    if (cloning_ || (now != nullptr && value != nullptr && std::strcmp(now, value) == 0)) return CE_None;
    if (update_ && i != 0) return set_lead(i, value);
    CPLError(CE_Failure, CPLE_NotSupported, "%s: the row leads are held by the grid file itself%s", GetDescription(),
             update_ ? "" : "; open the grid for update to change them");
    return CE_Failure;
  }
  if (EQUAL(domain, structure_domain) || EQUAL(domain, columns_domain) || EQUAL(domain, geolocation_domain)) {
    if (cloning_) return CE_None;
    CPLError(CE_Failure, CPLE_NotSupported, "%s: the %s domain is held by the grid file itself", GetDescription(),
             domain);
    return CE_Failure;
  }
  return GDALPamDataset::SetMetadataItem(name, value, domain);
}

CPLErr grid_dataset::set_metadata(char** md, const char* domain) {
  if (default_domain(domain)) {
    CPLStringList rest;
    CPLErr result = CE_None;
    for (char** p = md; p != nullptr && *p != nullptr; ++p) {
      char* key = nullptr;
      const char* value = CPLParseNameValue(*p, &key);
      if (key != nullptr && file_item(key)) {
        if (set_file_item(key, value) != CE_None) result = CE_Failure;
      } else {
        rest.AddString(*p);
      }
      CPLFree(key);
    }
    const CPLErr pam = GDALPamDataset::SetMetadata(rest.List(), domain);
    return result != CE_None ? result : pam;
  }
  if (EQUAL(domain, leads_domain) || EQUAL(domain, structure_domain) || EQUAL(domain, columns_domain) ||
      EQUAL(domain, geolocation_domain)) {
    CPLErr result = CE_None;
    for (char** p = md; p != nullptr && *p != nullptr; ++p) {
      char* key = nullptr;
      const char* value = CPLParseNameValue(*p, &key);
      if (key != nullptr && SetMetadataItem(key, value, domain) != CE_None) result = CE_Failure;
      CPLFree(key);
    }
    return result;
  }
  return GDALPamDataset::SetMetadata(md, domain);
}

// ---- Placing and coordinate system ----

// Node-registered values: the pixel centres are the nodes. A grid placed by its column
// coordinate record has no geotransform (its geolocation arrays place it), unless one was
// given to it in PAM.
CPLErr grid_dataset::GetGeoTransform(double* gt) {
  if (lay::has_column_record(head_)) return GDALPamDataset::GetGeoTransform(gt);
  gt[0] = static_cast<double>(head_.x0) - static_cast<double>(head_.dx) / 2;
  gt[1] = head_.dx;
  gt[2] = 0;
  gt[3] = static_cast<double>(head_.y0) - static_cast<double>(head_.dy) / 2;
  gt[4] = 0;
  gt[5] = head_.dy;
  return CE_None;
}

CPLErr grid_dataset::set_geotransform(double* gt) {
  if (lay::has_column_record(file_head_)) return GDALPamDataset::SetGeoTransform(gt);
  if (!update_) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "%s: the geotransform is the grid's header; open the grid for update to change it", GetDescription());
    return CE_Failure;
  }
  lay::grid_header h = head_;
  if (!header_placing(gt, h, false)) return CE_Failure;
  if (!same_header(h, head_)) {
    head_ = h;
    refresh_placing_texts();
    header_changed_ = true;
  }
  return CE_None;
}

// What the user gave in PAM first, as GDAL's raw formats do, then the .prj beside the grid.
const OGRSpatialReference* grid_dataset::GetSpatialRef() const {
  if (const OGRSpatialReference* srs = GDALPamDataset::GetSpatialRef()) return srs;
  return sidecar_srs_;
}

char** grid_dataset::file_list() {
  char** files = GDALPamDataset::GetFileList();
  if (!sidecar_.empty() && CSLFindString(files, sidecar_.c_str()) < 0) files = CSLAddString(files, sidecar_.c_str());
  return files;
}

// ---- Datasets open for update ----

CPLErr grid_dataset::load_row(int line) {
  if (line == row_line_) return CE_None;
  row_line_ = -1;
  row_.resize(static_cast<std::size_t>(rows_->length()));
  std::uint64_t where = 0;
  const std::string e = rows_->read(file_, static_cast<std::uint64_t>(line), 1, 0, rows_->length(), row_.data(), where);
  if (!e.empty()) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: row %llu: %s", GetDescription(), static_cast<unsigned long long>(where) + 1,
             e.c_str());
    return CE_Failure;
  }
  row_line_ = line;
  return CE_None;
}

CPLErr grid_dataset::write_row(int line) {
  const std::string e = write_record_at(file_, rows_at_ + static_cast<std::uint64_t>(line) * rows_->framed(), row_);
  if (e.empty()) return CE_None;
  row_line_ = -1;
  CPLError(CE_Failure, CPLE_FileIO, "%s: row %d: %s", GetDescription(), line + 1, e.c_str());
  return CE_Failure;
}

// The header and the row leads that were changed, written into the file before it is closed;
// a dataset whose own items did not change leaves the file as it was.
CPLErr grid_dataset::finish_update() {
  update_ = false;
  if (header_changed_ && !same_header(head_, file_head_)) {
    const std::string e = write_record_at(file_, first_record_at, header_record(head_));
    if (!e.empty()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: header record: %s", GetDescription(), e.c_str());
      return CE_Failure;
    }
  }
  for (std::size_t i = 0; i < new_leads_.size(); ++i) {
    if (!new_leads_[i]) continue;
    const int line = static_cast<int>(i);
    if (load_row(line) != CE_None) return CE_Failure;
    if (std::bit_cast<std::uint32_t>(lay::load_f32(row_.data() + lay::rowlead_at)) ==
        std::bit_cast<std::uint32_t>(*new_leads_[i]))
      continue;
    lay::store_f32(row_.data() + lay::rowlead_at, *new_leads_[i]);
    if (write_row(line) != CE_None) return CE_Failure;
  }
  return CE_None;
}

// ---- Writing ----

// The items of a source that a header and its rows take: the default domain's title and ident,
// the ROWLEADS domain and the COLUMNS domain's placing and coordinates (or, from rasters written
// before those domains, the same items in the default domain).
struct source_items {
  std::optional<std::string> title, ident;
  std::optional<float> x0, dx, y0, dy;
  std::vector<std::optional<float>> columns;  // COLUMN_j at j - 1
  std::vector<std::optional<float>> leads;    // ROWLEAD_i at i - 1
  std::size_t column_items = 0, lead_items = 0;

  source_items(GDALDataset* src, std::size_t ncol, std::size_t nrow) : columns(ncol), leads(nrow) {
    take(src->GetMetadata(""), true);
    if (lead_items == 0) take(src->GetMetadata(leads_domain), false);
    if (column_items == 0) take(src->GetMetadata(columns_domain), false);
  }

 private:
  void take(char** md, bool header) {
    for (char** p = md; p != nullptr && *p != nullptr; ++p) {
      const std::string_view item(*p);
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = item.substr(0, eq);
      const char* value = *p + eq + 1;
      if (header && key == "TITLE") title = value;
      else if (header && key == "IDENT") ident = value;
      else if (key == "X0") x0 = text_real(value);
      else if (key == "DX") dx = text_real(value);
      else if (key == "Y0") y0 = text_real(value);
      else if (key == "DY") dy = text_real(value);
      if (const std::uint64_t j = item_number(key, column_prefix, columns.size())) {
        columns[j - 1] = text_real(value);
        ++column_items;
      } else if (const std::uint64_t i = item_number(key, lead_prefix, leads.size())) {
        leads[i - 1] = text_real(value);
        ++lead_items;
      } else if (key.starts_with(lead_prefix)) {
        ++lead_items;  // a lead of a row the source does not have: the leads of a taller grid
        leads.clear();
      }
    }
  }
};

// The header's placing from the source: a north-up geotransform; else the placing items and
// column coordinates of a grid placed by coordinates; else GDAL's default pixel centres (with a
// warning, or refused under -strict, when the source was such a grid but lost its coordinates).
enum class placed { no, yes, refused };

struct dataset_closer {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};

// One line of a geolocation array: `n` values of band `band` of the dataset `name`, or nothing
// when it is not one line of n.
std::optional<std::vector<double>> geolocation_line(const char* name, const char* band, int n) {
  std::unique_ptr<GDALDataset, dataset_closer> ds(GDALDataset::Open(name, GDAL_OF_RASTER));
  const int b = band != nullptr ? std::atoi(band) : 1;
  if (!ds || ds->GetRasterXSize() != n || ds->GetRasterYSize() != 1 || b < 1 || b > ds->GetRasterCount())
    return std::nullopt;
  std::vector<double> v(static_cast<std::size_t>(n));
  if (ds->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, n, 1, v.data(), n, 1, GDT_Float64, 0, 0, nullptr) != CE_None)
    return std::nullopt;
  return v;
}

// The placing of a source that has geolocation arrays of one line each, the columns' X and the
// rows' Y at the pixel centres: what a grid placed by its column coordinate record gives GDAL,
// and what GDAL's virtual datasets (gdal_translate -a_srs, -a_nodata, ...) carry on. Arrays a
// grid cannot hold (of two dimensions, rows not evenly spaced, other conventions) are warned
// about by name, or refused under -strict.
placed geolocation_placing(GDALDataset* src, lay::grid_header& h, std::vector<float>& columns, bool strict) {
  char** md = src->GetMetadata(geolocation_domain);
  const char* xs = CSLFetchNameValue(md, "X_DATASET");
  const char* ys = CSLFetchNameValue(md, "Y_DATASET");
  if (xs == nullptr || ys == nullptr) return placed::no;
  auto cannot = [&](const char* what) {
    CPLError(strict ? CE_Failure : CE_Warning, CPLE_NotSupported,
             "the source is placed by geolocation arrays that a standard grid cannot hold (%s): %s", what,
             strict ? "refused under -strict" : "placed at GDAL's pixel centres 0.5, 1.5, ... instead");
    if (strict) return placed::refused;
    default_placing(h);
    return placed::yes;
  };
  const char* convention = CSLFetchNameValueDef(md, "GEOREFERENCING_CONVENTION", "TOP_LEFT_CORNER");
  if (!EQUAL(convention, "PIXEL_CENTER") || CPLAtof(CSLFetchNameValueDef(md, "PIXEL_OFFSET", "0")) != 0 ||
      CPLAtof(CSLFetchNameValueDef(md, "LINE_OFFSET", "0")) != 0 ||
      CPLAtof(CSLFetchNameValueDef(md, "PIXEL_STEP", "1")) != 1 ||
      CPLAtof(CSLFetchNameValueDef(md, "LINE_STEP", "1")) != 1)
    return cannot("not one array value at each pixel centre");
  const auto x = geolocation_line(xs, CSLFetchNameValue(md, "X_BAND"), h.ncol);
  const auto y = geolocation_line(ys, CSLFetchNameValue(md, "Y_BAND"), h.nrow);
  if (!x || !y) return cannot("not one line of the columns' X and one of the rows' Y");
  const auto y0 = static_cast<float>((*y)[0]);
  const auto dy = h.nrow > 1 ? static_cast<float>((*y)[1] - (*y)[0]) : 0.0f;
  for (std::size_t i = 0; i < y->size(); ++i)
    if ((*y)[i] != static_cast<double>(y0) + static_cast<double>(i) * static_cast<double>(dy))
      return cannot("rows that y0 + (i - 1) dy does not place");
  columns.clear();
  for (double v : *x) {
    columns.push_back(static_cast<float>(v));
    if (static_cast<double>(columns.back()) != v) return cannot("column coordinates that 32-bit reals do not hold");
  }
  h.x0 = columns.front();
  h.dx = 0;
  h.y0 = y0;
  h.dy = dy;
  return placed::yes;
}

bool place_header(GDALDataset* src, const source_items& items, lay::grid_header& h, std::vector<float>& columns,
                  bool strict) {
  double gt[6];
  if (src->GetGeoTransform(gt) == CE_None) return header_placing(gt, h, strict);
  bool all = items.column_items != 0;
  for (const auto& c : items.columns) all = all && c.has_value();
  if (!all || !items.dx || *items.dx != 0.0f) {
    const placed p = geolocation_placing(src, h, columns, strict);
    if (p != placed::no) return p == placed::yes;
  }
  if (!items.dx || *items.dx != 0.0f) {
    default_placing(h);
    return true;
  }
  if (!all) {
    CPLError(strict ? CE_Failure : CE_Warning, CPLE_AppDefined,
             "the source's columns are placed by coordinates (DX=0) but it holds no COLUMNS item for each of its %d "
             "columns: %s",
             h.ncol, strict ? "refused under -strict" : "placed at GDAL's pixel centres 0.5, 1.5, ... instead");
    if (strict) return false;
    default_placing(h);
    return true;
  }
  h.x0 = items.x0.value_or(0);
  h.dx = 0;
  h.y0 = items.y0.value_or(0);
  h.dy = items.dy.value_or(0);
  columns.clear();
  for (const auto& c : items.columns) columns.push_back(*c);
  return true;
}

// A file being written: closed, and removed unless kept, however its writing ends. A device or
// a FIFO written straight in is never removed: its name is not the grid's to take away.
class file_being_written {
 public:
  explicit file_being_written(std::string path)
      : path_(std::move(path)), removable_(!device_or_fifo(path_)), f_(VSIFOpenL(path_.c_str(), "wb")) {}
  ~file_being_written() {
    if (f_ != nullptr) VSIFCloseL(f_);
    if (!kept_ && removable_) VSIUnlink(path_.c_str());
  }
  file_being_written(const file_being_written&) = delete;
  file_being_written& operator=(const file_being_written&) = delete;
  VSILFILE* get() const { return f_; }
  // Closes the file, kept when `keep` and the close went well. False when the close failed.
  bool close(bool keep) {
    VSILFILE* f = std::exchange(f_, nullptr);
    const bool closed = VSIFCloseL(f) == 0;
    kept_ = keep && closed;
    return closed;
  }

 private:
  static bool device_or_fifo(const std::string& path) {
    VSIStatBufL st;
    return !STARTS_WITH_CI(path.c_str(), "/vsi") && VSIStatL(path.c_str(), &st) == 0 && !VSI_ISREG(st.st_mode);
  }

  std::string path_;
  bool removable_;
  VSILFILE* f_;
  bool kept_ = false;
};

// Writes a whole grid file at `path` for the grid `name`: the header, the column coordinate
// record when the columns are placed by coordinates, and the rows, each filled in order by
// `row` (its lead first; it starts as zeros). False, with the error reported and the file
// removed, when anything failed.
bool write_grid(const std::string& path, const char* name, const lay::grid_header& h,
                const std::vector<float>& columns, const std::function<bool(int, std::vector<std::byte>&)>& row) {
  std::vector<std::byte> rec(static_cast<std::size_t>(lay::row_record_bytes(h)));
  std::vector<std::byte> cb(static_cast<std::size_t>(lay::column_record_bytes(lay::has_column_record(h) ? h.ncol : 0)));
  file_being_written f(path);
  if (f.get() == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: cannot create the file", name);
    return false;
  }
  bool ok = true;
  bool io_failed = false;
  {
    record_writer out(f.get());
    out.put(header_record(h));
    if (lay::has_column_record(h)) {
      lay::encode_reals(columns, cb);
      out.put(cb);
    }
    for (int i = 0; ok && !out.failed() && i < h.nrow; ++i) {
      ok = row(i, rec);
      if (ok) out.put(rec);
    }
    io_failed = ok && !out.finish();
  }
  if (!ok) return false;
  if (!f.close(!io_failed) || io_failed) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", name);
    return false;
  }
  return true;
}

// Whether every value of a band of this type is a 32-bit real exactly.
bool fits_float32(GDALDataType t) {
  return t == GDT_Byte || t == GDT_UInt16 || t == GDT_Int16 || t == GDT_Float32;
}

// The header texts of a copy: the creation options, else the source's items, else the title is
// the source's name. False when refused (under -strict).
bool copy_texts(GDALDataset* src, const source_items& items, char** options, bool strict, lay::grid_header& h) {
  const char* title = CSLFetchNameValue(options, "TITLE");
  const char* ident = CSLFetchNameValue(options, "IDENT");
  if (title == nullptr && items.title) title = items.title->c_str();
  if (ident == nullptr && items.ident) ident = items.ident->c_str();
  if (title != nullptr) {
    if (!header_text("TITLE", title, sizeof h.title, strict, h.title)) return false;
  } else {
    // Without a title of its own a grid is titled by its source's name, cut where it must be.
    const std::string_view d = cut_text(src->GetDescription(), sizeof h.title);
    std::memcpy(h.title, d.data(), d.size());
  }
  return ident == nullptr || header_text("IDENT", ident, sizeof h.ident, strict, h.ident);
}

// The rows of a source as a grid's row records: every band's values of a row, node by node, as
// 32-bit reals. Bands of types that 32-bit reals hold exactly are read as such; the others are
// read as 64-bit reals and each value checked, the rounded ones counted (refused under -strict).
class source_rows {
 public:
  source_rows(GDALDataset* src, const char* name, bool strict)
      : src_(src), name_(name), strict_(strict), ncol_(src->GetRasterXSize()), nval_(src->GetRasterCount()),
        values_(static_cast<std::size_t>(ncol_) * static_cast<std::size_t>(nval_)),
        wide_(static_cast<std::size_t>(ncol_)) {}

  // Complex bands lose their imaginary parts: warned about, or refused under -strict.
  bool check_types() const {
    for (int b = 1; b <= nval_; ++b) {
      if (!GDALDataTypeIsComplex(src_->GetRasterBand(b)->GetRasterDataType())) continue;
      CPLError(strict_ ? CE_Failure : CE_Warning, CPLE_NotSupported, "band %d holds complex values: %s", b,
               strict_ ? "refused under -strict" : "only their real parts are kept");
      if (strict_) return false;
    }
    return true;
  }

  // Row i's node values into the record after its lead.
  bool read(int i, std::vector<std::byte>& rec) {
    for (int b = 1; b <= nval_; ++b)
      if (!read_band(b, i)) return false;
    lay::encode_reals(values_, std::span<std::byte>(rec).subspan(lay::row_nodes_at));
    return true;
  }

  void warn_rounded() const {
    if (rounded_ == 0) return;
    CPLError(CE_Warning, CPLE_AppDefined,
             "%s: %llu values do not fit a 32-bit real exactly and are held rounded (the first in band %d, row %d)",
             name_, static_cast<unsigned long long>(rounded_), first_band_, first_row_);
  }

 private:
  bool read_band(int b, int i) {
    GDALRasterBand* band = src_->GetRasterBand(b);
    float* out = values_.data() + (b - 1);
    const auto nval = static_cast<std::size_t>(nval_);
    if (fits_float32(band->GetRasterDataType()))
      return band->RasterIO(GF_Read, 0, i, ncol_, 1, out, ncol_, 1, GDT_Float32,
                            static_cast<GSpacing>(sizeof(float)) * static_cast<GSpacing>(nval), 0, nullptr) == CE_None;
    if (band->RasterIO(GF_Read, 0, i, ncol_, 1, wide_.data(), ncol_, 1, GDT_Float64, 0, 0, nullptr) != CE_None)
      return false;
    for (std::size_t j = 0; j < wide_.size(); ++j) {
      const auto v = static_cast<float>(wide_[j]);
      out[j * nval] = v;
      if (static_cast<double>(v) == wide_[j] || (std::isnan(v) && std::isnan(wide_[j]))) continue;
      if (rounded_++ == 0) {
        first_band_ = b;
        first_row_ = i + 1;
      }
      if (strict_) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "%s: band %d, row %d, column %zu: the value %.17g does not fit a 32-bit real exactly: refused "
                 "under -strict",
                 name_, b, i + 1, j + 1, wide_[j]);
        return false;
      }
    }
    return true;
  }

  GDALDataset* src_;
  const char* name_;
  bool strict_;
  int ncol_, nval_;
  std::vector<float> values_;
  std::vector<double> wide_;
  std::uint64_t rounded_ = 0;
  int first_band_ = 0, first_row_ = 0;
};

GDALDataset* grid_dataset::CreateCopy(const char* name, GDALDataset* src, int strict, char** options,
                                      GDALProgressFunc progress, void* progress_data) {
  if (progress == nullptr) progress = GDALDummyProgress;
  const int nval = src->GetRasterCount();
  if (nval == 0) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a standard grid needs at least one band", name);
    return nullptr;
  }
  if (!progress(0.0, nullptr, progress_data)) {
    CPLError(CE_Failure, CPLE_UserInterrupt, "User terminated CreateCopy()");
    return nullptr;
  }
  lay::grid_header h = new_header(src->GetRasterXSize(), src->GetRasterYSize(), nval);
  if (!writable_size(name, h)) return nullptr;
  const source_items items(src, static_cast<std::size_t>(h.ncol), static_cast<std::size_t>(h.nrow));
  std::vector<float> columns;
  source_rows rows(src, name, strict != FALSE);
  if (!place_header(src, items, h, columns, strict != FALSE) || !copy_texts(src, items, options, strict != FALSE, h) ||
      !rows.check_types())
    return nullptr;

  // Row leads come from the source only when it has one for each of its rows: a window cut
  // through GDAL may carry the leads of the whole grid, which belong to other rows.
  bool leads = items.lead_items != 0 && !items.leads.empty();
  for (const auto& l : items.leads) leads = leads && l.has_value();

  const new_file place = place_new_file(name);
  const bool renamed = !place.temporary.empty();
  const bool written = write_grid(place.written_at(), name, h, columns, [&](int i, std::vector<std::byte>& rec) {
    if (!rows.read(i, rec)) return false;
    lay::store_f32(rec.data() + lay::rowlead_at, leads ? *items.leads[static_cast<std::size_t>(i)] : 0.0f);
    if (progress((i + 1.0) / h.nrow, nullptr, progress_data)) return true;
    CPLError(CE_Failure, CPLE_UserInterrupt, "User terminated CreateCopy()");
    return false;
  });
  if (!written || !put_grid_in_place(place)) return nullptr;
  rows.warn_rounded();

  // A stream (/vsistdout/), a device or a FIFO is not read again: the copy is done, and what
  // GDAL gets back tells the grid's counts. An archive or a gzip file is read back.
  std::optional<GDALOpenInfo> reopen;
  if (renamed || (STARTS_WITH_CI(name, "/vsi") && !STARTS_WITH_CI(name, "/vsistdout"))) {
    if (!renamed) CPLPushErrorHandler(CPLQuietErrorHandler);
    reopen.emplace(name, GA_ReadOnly);
    if (!renamed) CPLPopErrorHandler();
  }
  if (!renamed && (!reopen || reopen->fpL == nullptr)) return new written_grid(name, h);
  grid_dataset* ds = open_grid(&*reopen, name);
  if (ds == nullptr) return nullptr;
  // What the grid does not hold itself (a coordinate system, nodata, statistics, other items)
  // follows the values into PAM. The source's default domain is taken whole: CloneInfo would
  // skip it when it holds as many items as the grid's own.
  ds->cloning_ = true;
  ds->CloneInfo(src, GCIF_PAM_DEFAULT & ~GCIF_METADATA);
  ds->SetMetadata(src->GetMetadata(""), "");
  ds->cloning_ = false;
  return ds;
}

// ---- Created datasets ----

// A grid of zeros with GDAL's default placing (pixel centres 0.5, 1.5, ...), opened for update:
// blocks, the geotransform and the items TITLE, IDENT and the row leads then go into it. It is
// written beside its name under a temporary name and renamed to its name when it is closed with
// everything written; a close after any failed write removes it.
GDALDataset* grid_dataset::Create(const char* name, int xsize, int ysize, int bands, GDALDataType, char** options) {
  if (bands <= 0 || xsize <= 0 || ysize <= 0) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a standard grid needs at least one band, column and row", name);
    return nullptr;
  }
  const new_file place = place_new_file(name);
  if (place.temporary.empty()) {
    CPLError(CE_Failure, CPLE_NotSupported,
             "%s: a grid created to be filled block by block is written beside its name and renamed when it is "
             "complete, which this file system cannot do; create it as a plain file (or in /vsimem/) and copy it "
             "there with gdal_translate -of StdGrid",
             name);
    return nullptr;
  }
  lay::grid_header h = new_header(xsize, ysize, bands);
  default_placing(h);
  if (!writable_size(name, h)) return nullptr;
  if (const char* t = CSLFetchNameValue(options, "TITLE"); t != nullptr && !header_text("TITLE", t, sizeof h.title, false, h.title))
    return nullptr;
  if (const char* t = CSLFetchNameValue(options, "IDENT"); t != nullptr && !header_text("IDENT", t, sizeof h.ident, false, h.ident))
    return nullptr;
  if (!write_grid(place.temporary, name, h, {}, [](int, std::vector<std::byte>&) { return true; })) return nullptr;
  GDALOpenInfo reopen(place.temporary.c_str(), GA_Update);
  grid_dataset* ds = open_grid(&reopen, name);
  if (ds == nullptr) {
    VSIUnlink(place.temporary.c_str());
    return nullptr;
  }
  ds->place_ = place;
  return ds;
}

}  // namespace

void register_grid_driver() {
  if (!GDAL_CHECK_VERSION(grid_driver_name)) return;
  if (GDALGetDriverByName(grid_driver_name) != nullptr) return;
  auto* d = new GDALDriver();
  d->SetDescription(grid_driver_name);
  d->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
  d->SetMetadataItem(GDAL_DMD_LONGNAME, "Standard grid file (node values in framed records)");
  d->SetMetadataItem(GDAL_DMD_HELPTOPIC, "man:gdal_StdGrid(7)");
  // No GDAL_DMD_EXTENSIONS: GDAL guesses an output's driver from its extension, and .grd is
  // GDAL's own formats' already. A grid is written when StdGrid is named (-of StdGrid).
  d->SetMetadataItem(GDAL_DMD_CREATIONDATATYPES, "Float32");
  d->SetMetadataItem(GDAL_DCAP_OPEN, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATE, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATECOPY, "YES");
  d->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
  d->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST,
                     "<CreationOptionList>"
                     "<Option name='TITLE' type='string' description='Title of the grid (56 bytes)'/>"
                     "<Option name='IDENT' type='string' description='Ident of the grid (8 bytes)'/>"
                     "</CreationOptionList>");
  d->pfnIdentify = [](GDALOpenInfo* info) { return guarded(FALSE, [&] { return grid_dataset::Identify(info); }); };
  d->pfnOpen = [](GDALOpenInfo* info) {
    return guarded<GDALDataset*>(nullptr, [&] { return grid_dataset::Open(info); });
  };
  d->pfnCreateCopy = [](const char* name, GDALDataset* src, int strict, char** options, GDALProgressFunc progress,
                        void* progress_data) {
    return guarded<GDALDataset*>(
        nullptr, [&] { return grid_dataset::CreateCopy(name, src, strict, options, progress, progress_data); });
  };
  d->pfnCreate = [](const char* name, int xsize, int ysize, int bands, GDALDataType type, char** options) {
    return guarded<GDALDataset*>(nullptr,
                                 [&] { return grid_dataset::Create(name, xsize, ysize, bands, type, options); });
  };
  GetGDALDriverManager()->RegisterDriver(d);
}

}  // namespace suitegdal
