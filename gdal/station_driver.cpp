// The vector driver of station files: a post file (records of an 8-byte name, two coordinates
// and station values, all 32-bit reals) or a point file (records of x, y, z) is one layer of
// points. Every record of a file has the length of the first, so feature i is found at its
// offset and the feature count follows from the file's size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpl_string.h"
#include "gdal/drivers.h"
#include "gdal/record_file.h"
#include "gdal/words.h"
#include "gdal_priv.h"
#include "ogrsf_frmts.h"

namespace suitegdal {
namespace {

constexpr std::size_t name_bytes = 8;
constexpr std::size_t point_bytes = 12;  // x, y, z
constexpr std::size_t post_bytes = 40;   // the post records written: name, x, y and six values
constexpr int post_values = 6;

enum class kind { post, point };

// The kind a first record of `length` bytes makes of a file: 12 bytes a point file, 8 + 4k
// bytes (k of at least 2: the two coordinates) a post file; nothing else is a station file.
bool kind_of_length(std::uint64_t length, kind& k) {
  if (length == point_bytes) {
    k = kind::point;
    return true;
  }
  if (length >= name_bytes + 8 && (length - name_bytes) % 4 == 0) {
    k = kind::post;
    return true;
  }
  return false;
}

class station_layer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<station_layer> {
 public:
  // A layer read from `file` (not owned), whose records of `length` bytes follow the file mark.
  station_layer(const char* path, const char* name, VSILFILE* file, kind k, std::uint64_t length, GIntBig count)
      : path_(path), file_(file), kind_(k), length_(length), count_(count) {
    make_defn(name);
    if (k == kind::post)
      for (std::uint64_t v = 1; v <= (length - name_bytes) / 4 - 2; ++v)
        add_field(CPLSPrintf("V%u", static_cast<unsigned>(v)), OFTReal, OFSTFloat32);
  }
  // A layer being written to `out`.
  station_layer(const char* path, const char* name, record_writer* out, kind k)
      : path_(path), kind_(k), out_(out) {
    make_defn(name);
  }
  ~station_layer() override { defn_->Release(); }

  OGRFeatureDefn* GetLayerDefn() override { return defn_; }
  void ResetReading() override { next_ = 1; }
  DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(station_layer)

  OGRFeature* GetFeature(GIntBig fid) override {
    if (out_ != nullptr || fid < 1 || fid > count_) return nullptr;
    return read_feature(fid);
  }
  GIntBig GetFeatureCount(int force) override {
    if (out_ == nullptr && m_poFilterGeom == nullptr && m_poAttrQuery == nullptr) return count_;
    return OGRLayer::GetFeatureCount(force);
  }
  int TestCapability(const char* cap) override {
    if (out_ != nullptr) return EQUAL(cap, OLCSequentialWrite) || EQUAL(cap, OLCCreateField);
    return EQUAL(cap, OLCRandomRead) ||
           (EQUAL(cap, OLCFastFeatureCount) && m_poFilterGeom == nullptr && m_poAttrQuery == nullptr);
  }

  OGRErr CreateField(OGRFieldDefn* field, int) override {
    if (out_ == nullptr) return OGRERR_UNSUPPORTED_OPERATION;
    defn_->AddFieldDefn(field);
    return OGRERR_NONE;
  }
  OGRErr ICreateFeature(OGRFeature* f) override;

 private:
  OGRFeature* GetNextRawFeature() {
    if (out_ != nullptr || next_ > count_) return nullptr;
    return read_feature(next_++);
  }
  OGRFeature* read_feature(GIntBig fid);

  void make_defn(const char* name) {
    defn_ = new OGRFeatureDefn(name);
    defn_->Reference();
    defn_->SetGeomType(kind_ == kind::point ? wkbPoint25D : wkbPoint);
    SetDescription(name);
    if (kind_ == kind::post && file_ != nullptr) {  // a layer being written takes its fields from its writer
      OGRFieldDefn f("NAME", OFTString);
      f.SetWidth(static_cast<int>(name_bytes));
      defn_->AddFieldDefn(&f);
    }
  }
  // The values are 32-bit reals: as such, formats that honour it write their shortest text.
  void add_field(const char* name, OGRFieldType type, OGRFieldSubType sub) {
    OGRFieldDefn f(name, type);
    f.SetSubType(sub);
    defn_->AddFieldDefn(&f);
  }

  std::string path_;  // the file, for messages
  OGRFeatureDefn* defn_ = nullptr;
  VSILFILE* file_ = nullptr;
  kind kind_;
  std::uint64_t length_ = 0;
  GIntBig count_ = 0;
  GIntBig next_ = 1;
  record_writer* out_ = nullptr;
  std::vector<std::byte> rec_;
};

OGRFeature* station_layer::read_feature(GIntBig fid) {
  rec_.resize(length_);
  const std::uint64_t framed = framed_size(length_);
  record_read r = read_record_at(file_, first_record_at + static_cast<std::uint64_t>(fid - 1) * framed, framed, rec_);
  if (r.ok() && r.length != length_)
    r.error = "the record is " + std::to_string(r.length) + " bytes long, the first " + std::to_string(length_);
  if (!r.ok()) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: record " CPL_FRMT_GIB ": %s", path_.c_str(), fid, r.error.c_str());
    return nullptr;
  }
  auto* f = new OGRFeature(defn_);
  f->SetFID(fid);
  const std::byte* p = rec_.data();
  if (kind_ == kind::point) {
    f->SetGeometryDirectly(new OGRPoint(load_f32(p), load_f32(p + 4), load_f32(p + 8)));
    return f;
  }
  f->SetField(0, trimmed_text(p, name_bytes).c_str());
  f->SetGeometryDirectly(new OGRPoint(load_f32(p + name_bytes), load_f32(p + name_bytes + 4)));
  const int nvalues = defn_->GetFieldCount() - 1;
  for (int v = 0; v < nvalues; ++v) f->SetField(v + 1, static_cast<double>(load_f32(p + name_bytes + 8 + 4 * v)));
  return f;
}

// A post record takes its name from the field NAME (in any letter case) or else the first text
// field, and its values from the numeric fields in order, six at most; what is missing is
// blanks and 0.0. A point record takes x, y and z from the geometry.
OGRErr station_layer::ICreateFeature(OGRFeature* f) {
  if (out_ == nullptr) return OGRERR_UNSUPPORTED_OPERATION;
  const OGRGeometry* g = f->GetGeometryRef();
  if (g == nullptr || wkbFlatten(g->getGeometryType()) != wkbPoint || g->IsEmpty()) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: feature " CPL_FRMT_GIB " is not a point; a station file holds points",
             path_.c_str(), f->GetFID());
    return OGRERR_FAILURE;
  }
  const auto* pt = g->toPoint();
  if (kind_ == kind::point) {
    std::array<std::byte, point_bytes> rec{};
    store_f32(rec.data(), static_cast<float>(pt->getX()));
    store_f32(rec.data() + 4, static_cast<float>(pt->getY()));
    store_f32(rec.data() + 8, static_cast<float>(pt->Is3D() ? pt->getZ() : 0.0));
    out_->put(rec);
  } else {
    std::array<std::byte, post_bytes> rec{};
    const OGRFeatureDefn* d = f->GetDefnRef();
    int name = d->GetFieldIndex("NAME");
    if (name >= 0 && d->GetFieldDefn(name)->GetType() != OFTString) name = -1;
    for (int i = 0; name < 0 && i < d->GetFieldCount(); ++i)
      if (d->GetFieldDefn(i)->GetType() == OFTString) name = i;
    store_text(rec.data(), name_bytes, name >= 0 && f->IsFieldSetAndNotNull(name) ? f->GetFieldAsString(name) : "");
    store_f32(rec.data() + name_bytes, static_cast<float>(pt->getX()));
    store_f32(rec.data() + name_bytes + 4, static_cast<float>(pt->getY()));
    int v = 0;
    for (int i = 0; i < d->GetFieldCount() && v < post_values; ++i) {
      const OGRFieldType t = d->GetFieldDefn(i)->GetType();
      if (t != OFTInteger && t != OFTInteger64 && t != OFTReal) continue;
      const double x = f->IsFieldSetAndNotNull(i) ? f->GetFieldAsDouble(i) : 0.0;
      store_f32(rec.data() + name_bytes + 8 + 4 * v++, static_cast<float>(x));
    }
    out_->put(rec);
  }
  if (out_->failed()) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", path_.c_str());
    return OGRERR_FAILURE;
  }
  f->SetFID(++count_);
  return OGRERR_NONE;
}

class station_dataset final : public GDALDataset {
 public:
  ~station_dataset() override;

  static int Identify(GDALOpenInfo* info);
  static GDALDataset* Open(GDALOpenInfo* info);
  static GDALDataset* Create(const char* name, int xsize, int ysize, int bands, GDALDataType, char** options);

  int GetLayerCount() override { return layer_ ? 1 : 0; }
  OGRLayer* GetLayer(int i) override { return i == 0 ? layer_.get() : nullptr; }
  int TestCapability(const char* cap) override { return EQUAL(cap, ODsCCreateLayer) && out_ && !layer_; }

 protected:
  OGRLayer* ICreateLayer(const char* name, OGRSpatialReference*, OGRwkbGeometryType, char**) override;

 private:
  VSILFILE* file_ = nullptr;
  kind kind_ = kind::post;
  std::unique_ptr<record_writer> out_;
  std::unique_ptr<station_layer> layer_;
};

station_dataset::~station_dataset() {
  layer_.reset();
  if (out_ && !out_->finish())
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", GetDescription());
  out_.reset();
  if (file_ != nullptr && VSIFCloseL(file_) != 0)
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed at the close", GetDescription());
}

// The first record must be whole inside the bytes GDAL read, with sound length bytes, and of a
// station length; the next record, as far as the bytes show it, must be as long as the first or
// be the end mark. A grid header (92 bytes) followed by the record its counts call for belongs
// to the grid driver.
int station_dataset::Identify(GDALOpenInfo* info) {
  if (info->pabyHeader == nullptr || info->nHeaderBytes <= 0) return FALSE;
  const file_glance g = glance({info->pabyHeader, static_cast<std::size_t>(info->nHeaderBytes)});
  kind k;
  if (!g.marked || !g.first.whole || !kind_of_length(g.first.length, k)) return FALSE;
  const bool next_fits = g.second.end || (g.second.whole && g.second.length == g.first.length) ||
                         (g.second.cut && g.second.length <= g.first.length);
  if (!next_fits) return FALSE;
  if (g.first.length == 92) {
    GDALDriver* grid = GetGDALDriverManager()->GetDriverByName(grid_driver_name);
    if (grid != nullptr && grid->pfnIdentify != nullptr && grid->pfnIdentify(info)) return FALSE;
  }
  return TRUE;
}

GDALDataset* station_dataset::Open(GDALOpenInfo* info) {
  if ((info->nOpenFlags & GDAL_OF_VECTOR) == 0 || !Identify(info) || info->fpL == nullptr) return nullptr;
  if (info->eAccess == GA_Update) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: station files are opened for reading only", info->pszFilename);
    return nullptr;
  }
  auto ds = std::make_unique<station_dataset>();
  ds->file_ = info->fpL;
  info->fpL = nullptr;
  const std::uint64_t length =
      glance({info->pabyHeader, static_cast<std::size_t>(info->nHeaderBytes)}).first.length;
  kind_of_length(length, ds->kind_);
  if (VSIFSeekL(ds->file_, 0, SEEK_END) != 0) return nullptr;
  const std::uint64_t size = VSIFTellL(ds->file_);
  const std::uint64_t framed = framed_size(length);
  std::uint64_t body = size - first_record_at;
  if (body % framed == recio::framing::end_mark_size && end_mark_at(ds->file_, size - 1, size)) --body;
  if (body % framed != 0) {
    CPLError(CE_Failure, CPLE_OpenFailed,
             "%s: the file's size does not fit records of %u bytes (records of unequal length, or a truncated file)",
             info->pszFilename, static_cast<unsigned>(length));
    return nullptr;
  }
  ds->SetDescription(info->pszFilename);
  ds->layer_ = std::make_unique<station_layer>(info->pszFilename, CPLGetBasename(info->pszFilename), ds->file_, ds->kind_, length,
                                               static_cast<GIntBig>(body / framed));
  return ds.release();
}

// RECORDS=POST or POINT chooses the kind; without it a name ending in .xyz makes a point file and
// every other a post file.
GDALDataset* station_dataset::Create(const char* name, int, int, int bands, GDALDataType, char** options) {
  if (bands != 0) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: station files hold points, not rasters", name);
    return nullptr;
  }
  kind k = EQUAL(CPLGetExtension(name), "xyz") ? kind::point : kind::post;
  if (const char* r = CSLFetchNameValue(options, "RECORDS")) {
    if (EQUAL(r, "POINT")) k = kind::point;
    else if (EQUAL(r, "POST")) k = kind::post;
    else {
      CPLError(CE_Failure, CPLE_IllegalArg, "RECORDS=%s: POST or POINT", r);
      return nullptr;
    }
  }
  VSILFILE* f = VSIFOpenL(name, "wb");
  if (f == nullptr) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: cannot create the file", name);
    return nullptr;
  }
  auto ds = std::make_unique<station_dataset>();
  ds->SetDescription(name);
  ds->file_ = f;
  ds->kind_ = k;
  ds->out_ = std::make_unique<record_writer>(f);
  ds->eAccess = GA_Update;
  return ds.release();
}

OGRLayer* station_dataset::ICreateLayer(const char* name, OGRSpatialReference*, OGRwkbGeometryType, char**) {
  if (!out_ || layer_) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a station file holds one layer", GetDescription());
    return nullptr;
  }
  layer_ = std::make_unique<station_layer>(GetDescription(), name, out_.get(), kind_);
  return layer_.get();
}

}  // namespace

void register_station_driver() {
  if (!GDAL_CHECK_VERSION(station_driver_name)) return;
  if (GDALGetDriverByName(station_driver_name) != nullptr) return;
  auto* d = new GDALDriver();
  d->SetDescription(station_driver_name);
  d->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
  d->SetMetadataItem(GDAL_DMD_LONGNAME, "Station post and point files (framed records)");
  d->SetMetadataItem(GDAL_DMD_EXTENSIONS, "pst xyz bin");
  d->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATE_LAYER, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATE_FIELD, "YES");
  d->SetMetadataItem(GDAL_DCAP_Z_GEOMETRIES, "YES");
  d->SetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES, "Integer Integer64 Real String");
  d->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST,
                     "<CreationOptionList>"
                     "<Option name='RECORDS' type='string-select' description='Post records (name, x, y, six "
                     "values) or point records (x, y, z); point for a name ending in .xyz, else post'>"
                     "<Value>POST</Value><Value>POINT</Value></Option>"
                     "</CreationOptionList>");
  d->pfnIdentify = station_dataset::Identify;
  d->pfnOpen = station_dataset::Open;
  d->pfnCreate = station_dataset::Create;
  GetGDALDriverManager()->RegisterDriver(d);
}

}  // namespace suitegdal
