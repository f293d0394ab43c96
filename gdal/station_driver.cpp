// The vector driver of station files: a post file (records of an 8-byte name, two coordinates
// and station values, all 32-bit reals) or a point file (records of x, y, z) is one layer of
// points. Every record of a file has the length of the first, so feature i is found at its
// offset and the feature count follows from the file's size. The coordinate system comes from
// the .prj beside the file and goes into one when a layer is written with one.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cpl_string.h"
#include "gdal/drivers.h"
#include "gdal/guard.h"
#include "gdal/new_file.h"
#include "gdal/record_file.h"
#include "gdal/srs_sidecar.h"
#include "gdal/words.h"
#include "recio/layouts.h"
#include "gdal_priv.h"
#include "ogrsf_frmts.h"

namespace suitegdal {
namespace {

namespace lay = recio::layouts;

constexpr std::size_t name_bytes = lay::station_name_bytes;
constexpr int post_values = lay::post_values_written;  // the post records written hold six
// The most values a post record of a file opened may hold, each one a field of the layer: a
// first record longer than that (a damaged length, or no station file) is refused rather than
// made into millions of fields.
constexpr std::uint64_t most_values = 65536;

enum class kind { post, point };

// What x is to GIS: the number as stored, or, for files of longitudes positive west (the files'
// own convention, as mapconv reads them), that longitude with GIS's sign, east positive.
enum class longitude { as_stored, east_positive };

// The kind a first record of `length` bytes makes of a file: 12 bytes a point file, 8 + 4k
// bytes (k of at least 2: the two coordinates) a post file; nothing else is a station file.
bool kind_of_length(std::uint64_t length, kind& k) {
  if (length == lay::point_bytes) {
    k = kind::point;
    return true;
  }
  if (length >= lay::post_record_bytes(0) && (length - name_bytes) % lay::word_bytes == 0) {
    k = kind::post;
    return true;
  }
  return false;
}

// Whether a first record of 92 bytes is a standard grid's header rather than a post record of
// 21 reals: positive counts and a next record as long as they call for (the column coordinate
// record when dx is 0, else row 1), or the start of one. Such files are the grid driver's.
bool grid_header_shape(const file_glance& g) {
  if (g.first.length != lay::grid_header_bytes || g.first_bytes.size() < lay::grid_header_bytes) return false;
  const lay::grid_header h = lay::decode_grid_header(
      std::span<const std::byte, lay::grid_header_bytes>(reinterpret_cast<const std::byte*>(g.first_bytes.data()),
                                                         lay::grid_header_bytes));
  if (h.ncol <= 0 || h.nrow <= 0 || h.nval <= 0) return false;
  const std::uint64_t next = lay::has_column_record(h) ? lay::column_record_bytes(h.ncol) : lay::row_record_bytes(h);
  return g.second.whole ? g.second.length == next : g.second.cut && g.second.length < next;
}

// A name as text: UTF-8 where its bytes are UTF-8, else each byte one Latin-1 character, so
// that names of 8-bit texts stay readable (and valid in every format GIS writes).
std::string name_text(const std::byte* p) {
  std::string s = trimmed_text(p, name_bytes);
  if (CPLIsUTF8(s.c_str(), -1)) return s;
  char* u = CPLRecode(s.c_str(), CPL_ENC_ISO8859_1, CPL_ENC_UTF8);
  std::string r(u);
  CPLFree(u);
  return r;
}

// The longest start of `s` of at most `n` bytes that ends between two UTF-8 characters.
std::size_t utf8_cut(const std::string& s, std::size_t n) {
  if (s.size() <= n) return s.size();
  if (!CPLIsUTF8(s.c_str(), static_cast<int>(s.size()))) return n;
  return utf8_boundary(s, n);
}

std::string shortest(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
std::string shortest(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Whether the 32-bit real nearest `v` is the same number: `v` exactly, or `v` as far as its own
// digits go. A value read from a text (1609.34, or 1655.0601 as a format of eight digits wrote
// the real 1655.06) is held; 16777217, or 0.1234567891, is not.
bool held(double v, float f) {
  if (std::isnan(v) || static_cast<double>(f) == v) return true;
  if (std::isinf(f)) return false;
  const std::string t = shortest(v);
  int digits = 0;
  bool leading = true;
  for (char c : t) {
    if (c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (!leading) ++digits;
  }
  char buf[40];
  CPLsnprintf(buf, sizeof buf, "%.*g", std::max(digits, 1), static_cast<double>(f));
  return CPLStrtod(buf, nullptr) == v;
}

bool numeric(OGRFieldType t) { return t == OFTInteger || t == OFTInteger64 || t == OFTReal; }

struct write_failed {};

// Records written into an open file at its position, as the framing lays them out: a record
// changed in place, or one appended with the end mark behind it.
class file_out final : public recio::framing::stream {
 public:
  explicit file_out(VSILFILE* f, std::size_t size) : f_(f), buf_(size) {
    data = buf_.data();
    cap = buf_.size();
  }
  bool refill() override { return false; }
  void flush() override {
    if (pos != 0 && VSIFWriteL(data, 1, pos, f_) != pos) throw write_failed{};
    pos = 0;
  }

 private:
  VSILFILE* f_;
  std::vector<unsigned char> buf_;
};

// Writes `record` at `offset`, and the end mark behind it when `end_mark`; an empty string or
// what went wrong.
std::string put_record(VSILFILE* f, std::uint64_t offset, std::span<const std::byte> record, bool end_mark) {
  if (VSIFSeekL(f, offset, SEEK_SET) != 0) return "cannot move to the record";
  file_out out(f, static_cast<std::size_t>(framed_size(record.size())) + recio::framing::end_mark_size);
  try {
    const recio::const_piece p{record.data(), record.size()};
    recio::framing::write_record(out, std::span<const recio::const_piece>(&p, 1), record.size());
    if (end_mark) recio::framing::write_end_mark(out);
    out.flush();
  } catch (const write_failed&) {
    return "writing failed";
  }
  return {};
}

// The end mark alone at `offset`, as far as the file lets it be written: the caller is reporting
// a failure already.
void put_end_mark(VSILFILE* f, std::uint64_t offset) {
  if (VSIFSeekL(f, offset, SEEK_SET) != 0) return;
  file_out out(f, recio::framing::end_mark_size);
  try {
    recio::framing::write_end_mark(out);
    out.flush();
  } catch (const write_failed&) {
  }
}

class station_layer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<station_layer> {
 public:
  // A layer of `file` (not owned), whose records of `length` bytes follow the file mark, read
  // or, with `update`, also changed in place and appended to; takes over one reference of
  // `srs`, which may be null.
  station_layer(const char* path, const char* name, VSILFILE* file, bool update, kind k, std::uint64_t length,
                GIntBig count, longitude lon, OGRSpatialReference* srs)
      : path_(path), file_(file), update_(update), kind_(k), lon_(lon), length_(length), count_(count), srs_(srs) {
    make_defn(name);
    if (k == kind::post) {
      values_held_ = (length - lay::post_at::values) / lay::word_bytes;
      for (std::size_t v = 1; v <= values_held_; ++v)
        add_field(CPLSPrintf("V%u", static_cast<unsigned>(v)), OFTReal, OFSTFloat32);
    }
  }
  // A layer being written to `out`, in the coordinate system `srs` (may be null).
  station_layer(const char* path, const char* name, record_writer* out, kind k, longitude lon,
                const OGRSpatialReference* srs)
      : path_(path), kind_(k), lon_(lon), length_(k == kind::point ? lay::point_bytes : lay::post_bytes),
        values_held_(k == kind::point ? 0 : lay::post_values_written), out_(out),
        srs_(srs ? srs->Clone() : nullptr) {
    make_defn(name);
  }
  ~station_layer() override {
    defn_->Release();
    if (srs_ != nullptr) srs_->Release();
  }

  OGRFeatureDefn* GetLayerDefn() override { return defn_; }
  void ResetReading() override { next_ = 1; }
  // The next feature that passes the filters; what GDAL's filters do runs under the guard too.
  OGRFeature* GetNextFeature() override {
    return guarded<OGRFeature*>(nullptr, [&] { return OGRGetNextFeatureThroughRaw<station_layer>::GetNextFeature(); });
  }

  OGRFeature* GetFeature(GIntBig fid) override {
    if (out_ != nullptr || fid < 1 || fid > count_) return nullptr;
    return read_feature(fid);
  }
  GIntBig GetFeatureCount(int force) override {
    if (out_ == nullptr && m_poFilterGeom == nullptr && m_poAttrQuery == nullptr) return count_;
    return guarded<GIntBig>(-1, [&] { return OGRLayer::GetFeatureCount(force); });
  }
  OGRErr GetExtent(OGREnvelope* extent, int force) override {
    return guarded<OGRErr>(OGRERR_FAILURE, [&] { return OGRLayer::GetExtent(extent, force); });
  }
  OGRErr GetExtent(int field, OGREnvelope* extent, int force) override {
    return guarded<OGRErr>(OGRERR_FAILURE, [&] { return OGRLayer::GetExtent(field, extent, force); });
  }
  // An existing file's features are changed in place and appended, never deleted (the feature
  // id is the record number) and never given other fields (every record has the first's
  // layout); GDAL's programs and QGIS see that from here.
  int TestCapability(const char* cap) override {
    if (EQUAL(cap, OLCStringsAsUTF8)) return TRUE;
    if (out_ != nullptr) return EQUAL(cap, OLCSequentialWrite) || EQUAL(cap, OLCCreateField);
    if (update_ && (EQUAL(cap, OLCSequentialWrite) || EQUAL(cap, OLCRandomWrite))) return TRUE;
    return EQUAL(cap, OLCRandomRead) ||
           (EQUAL(cap, OLCFastFeatureCount) && m_poFilterGeom == nullptr && m_poAttrQuery == nullptr);
  }

  OGRErr CreateField(OGRFieldDefn* field, int approx_ok) override;
  OGRErr create_field(OGRFieldDefn* field, int approx_ok);
  OGRErr ICreateFeature(OGRFeature* f) override;
  OGRErr ISetFeature(OGRFeature* f) override;

 private:
  friend class OGRGetNextFeatureThroughRaw<station_layer>;
  OGRFeature* GetNextRawFeature() {
    if (out_ != nullptr || next_ > count_) return nullptr;
    return read_feature(next_++);
  }
  OGRFeature* read_feature(GIntBig fid);
  bool encode(OGRFeature* f, GIntBig record);
  std::string not_held(const OGRFieldDefn& field) const;
  void plan_record(const OGRFeatureDefn* d);
  float put_real(double v, int slot, const char* what, const OGRFeature* f);
  std::string label(const OGRFeature* f) const;
  bool first_of_kind(int slot);
  void warn(const std::string& what) const;

  void make_defn(const char* name) {
    defn_ = new OGRFeatureDefn(name);
    defn_->Reference();
    defn_->SetGeomType(kind_ == kind::point ? wkbPoint25D : wkbPoint);
    defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs_);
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
  bool update_ = false;
  kind kind_;
  longitude lon_;
  std::uint64_t length_ = 0;      // every record's
  std::size_t values_held_ = 0;   // the station values of a post record
  GIntBig count_ = 0;
  GIntBig next_ = 1;
  record_writer* out_ = nullptr;
  OGRSpatialReference* srs_ = nullptr;
  std::vector<std::byte> rec_;
  GIntBig writing_ = 0;  // the record number of the feature being written, for messages

  // Where a written record takes its parts from, for the fields the layer has: the name's
  // field (-1 for none) and the fields of the values in order. Worked out again when the
  // fields change.
  const OGRFeatureDefn* planned_for_ = nullptr;
  int planned_fields_ = -1;
  int name_field_ = -1;
  std::vector<int> value_fields_;
  // What has been warned about: slot 0 the name, 1 to 3 x, y, z, then one per field.
  std::vector<bool> warned_;
};

OGRFeature* station_layer::read_feature(GIntBig fid) {
  return guarded<OGRFeature*>(nullptr, [&]() -> OGRFeature* {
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
    const double sign = lon_ == longitude::east_positive ? -1.0 : 1.0;
    OGRPoint* pt = nullptr;
    if (kind_ == kind::point) {
      const lay::point_record xyz =
          lay::decode_point(std::span<const std::byte, lay::point_bytes>(p, lay::point_bytes));
      pt = new OGRPoint(sign * xyz.x, xyz.y, xyz.z);
    } else {
      f->SetField(0, name_text(p).c_str());
      pt = new OGRPoint(sign * lay::load_f32(p + lay::post_at::x), lay::load_f32(p + lay::post_at::y));
      const int nvalues = defn_->GetFieldCount() - 1;
      for (int v = 0; v < nvalues; ++v)
        f->SetField(v + 1, static_cast<double>(lay::load_f32(p + lay::post_at::values +
                                                             lay::word_bytes * static_cast<std::size_t>(v))));
    }
    pt->assignSpatialReference(srs_);
    f->SetGeometryDirectly(pt);
    return f;
  });
}

// What of `field` a record cannot hold, given the fields before it; empty when all of it.
std::string station_layer::not_held(const OGRFieldDefn& field) const {
  if (kind_ == kind::point) return "a point record holds x, y and z only";
  int texts = 0, numbers = 0;
  for (int i = 0; i < defn_->GetFieldCount(); ++i) {
    const OGRFieldType t = defn_->GetFieldDefn(i)->GetType();
    texts += t == OFTString;
    numbers += numeric(t);
  }
  if (field.GetType() == OFTString) {
    if (texts > 0) return "a post record holds one text, the name";
    if (field.GetWidth() > static_cast<int>(name_bytes)) return "a name holds 8 bytes";
    return {};
  }
  if (!numeric(field.GetType())) return "a post record holds a name and numbers only";
  if (numbers >= post_values) return "a post record holds six values";
  return {};
}

// With approx_ok false (OGR's strict mode), a field that the records would hold only in part
// is refused; otherwise it is taken, and what is lost is warned about at the first feature.
OGRErr station_layer::CreateField(OGRFieldDefn* field, int approx_ok) {
  return guarded<OGRErr>(OGRERR_FAILURE, [&] { return create_field(field, approx_ok); });
}

OGRErr station_layer::create_field(OGRFieldDefn* field, int approx_ok) {
  if (out_ == nullptr) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: field %s: every record of a station file has the first's layout",
             path_.c_str(), field->GetNameRef());
    return OGRERR_UNSUPPORTED_OPERATION;
  }
  if (!approx_ok) {
    const std::string why = not_held(*field);
    if (!why.empty()) {
      CPLError(CE_Failure, CPLE_NotSupported, "%s: field %s: %s", path_.c_str(), field->GetNameRef(), why.c_str());
      return OGRERR_FAILURE;
    }
  }
  defn_->AddFieldDefn(field);
  return OGRERR_NONE;
}

// Each kind of loss is reported at its first feature only: slot 0 a name cut, 1 to 3 x, y, z,
// 4 + i field i.
bool station_layer::first_of_kind(int slot) {
  if (warned_.size() <= static_cast<std::size_t>(slot)) warned_.resize(static_cast<std::size_t>(slot) + 1);
  if (warned_[static_cast<std::size_t>(slot)]) return false;
  warned_[static_cast<std::size_t>(slot)] = true;
  return true;
}

void station_layer::warn(const std::string& what) const {
  CPLError(CE_Warning, CPLE_AppDefined, "%s: %s (further ones of this kind are not reported)", path_.c_str(),
           what.c_str());
}

// A post record takes its name from the field NAME (in any letter case) or else the first text
// field, and its values from the numeric fields in order, as many as it holds (six in a new
// file). Fields left out are named in a warning, once.
void station_layer::plan_record(const OGRFeatureDefn* d) {
  if (d == planned_for_ && d->GetFieldCount() == planned_fields_) return;
  planned_for_ = d;
  planned_fields_ = d->GetFieldCount();
  name_field_ = -1;
  value_fields_.clear();
  std::string left;
  auto leave = [&](int i) { left += std::string(left.empty() ? "" : ", ") + d->GetFieldDefn(i)->GetNameRef(); };
  if (kind_ == kind::point) {
    for (int i = 0; i < d->GetFieldCount(); ++i) leave(i);
    if (!left.empty())
      CPLError(CE_Warning, CPLE_AppDefined, "%s: a point record holds x, y and z; the fields %s are not written",
               path_.c_str(), left.c_str());
    return;
  }
  name_field_ = d->GetFieldIndex("NAME");
  if (name_field_ >= 0 && d->GetFieldDefn(name_field_)->GetType() != OFTString) name_field_ = -1;
  for (int i = 0; name_field_ < 0 && i < d->GetFieldCount(); ++i)
    if (d->GetFieldDefn(i)->GetType() == OFTString) name_field_ = i;
  for (int i = 0; i < d->GetFieldCount(); ++i) {
    if (i == name_field_) continue;
    if (numeric(d->GetFieldDefn(i)->GetType()) && value_fields_.size() < values_held_)
      value_fields_.push_back(i);
    else
      leave(i);
  }
  if (!left.empty())
    CPLError(CE_Warning, CPLE_AppDefined,
             "%s: a post record holds a name and %s values; the fields %s are not written", path_.c_str(),
             values_held_ == 6 ? "six" : std::to_string(values_held_).c_str(), left.c_str());
}

// The feature being written, for messages: its record number and its name.
std::string station_layer::label(const OGRFeature* f) const {
  std::string s = "feature " + std::to_string(writing_);
  if (name_field_ >= 0 && f->IsFieldSetAndNotNull(name_field_))
    s += std::string(" (") + f->GetFieldAsString(name_field_) + ")";
  return s;
}

// `v` as a 32-bit real; a value that the real does not hold is warned about by name.
float station_layer::put_real(double v, int slot, const char* what, const OGRFeature* f) {
  const float r = static_cast<float>(v);
  if (!held(v, r) && first_of_kind(slot))
    warn(label(f) + ": " + what + " " + shortest(v) + " is not a 32-bit real; written as " + shortest(r));
  return r;
}

// The record of `f` into rec_, for record number `record`; false, with a message, for a feature
// that is not a point.
bool station_layer::encode(OGRFeature* f, GIntBig record) {
  writing_ = record;
  const OGRGeometry* g = f->GetGeometryRef();
  if (g == nullptr || wkbFlatten(g->getGeometryType()) != wkbPoint || g->IsEmpty()) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: feature " CPL_FRMT_GIB " is not a point; a station file holds points",
             path_.c_str(), f->GetFID());
    return false;
  }
  const OGRFeatureDefn* d = f->GetDefnRef();
  plan_record(d);
  const auto* pt = g->toPoint();
  const double x = lon_ == longitude::east_positive ? -pt->getX() : pt->getX();
  rec_.assign(length_, std::byte{0});
  std::byte* p = rec_.data();
  if (kind_ == kind::point) {
    const lay::point_record r{put_real(x, 1, "x", f), put_real(pt->getY(), 2, "y", f),
                              put_real(pt->Is3D() ? pt->getZ() : 0.0, 3, "z", f)};
    lay::encode_point(r, std::span<std::byte, lay::point_bytes>(p, lay::point_bytes));
    return true;
  }
  const std::string name =
      name_field_ >= 0 && f->IsFieldSetAndNotNull(name_field_) ? f->GetFieldAsString(name_field_) : "";
  const std::size_t cut = utf8_cut(name, name_bytes);
  if (cut < name.size() && first_of_kind(0))
    warn(label(f) + ": " + d->GetFieldDefn(name_field_)->GetNameRef() + " is cut to the 8 bytes of a name, \"" +
         name.substr(0, cut) + "\"");
  store_text(p + lay::post_at::name, name_bytes, std::string_view(name).substr(0, cut));
  lay::store_f32(p + lay::post_at::x, put_real(x, 1, "x", f));
  lay::store_f32(p + lay::post_at::y, put_real(pt->getY(), 2, "y", f));
  if (pt->Is3D() && first_of_kind(3)) warn(label(f) + ": z is not written; a post record holds x and y");
  for (std::size_t v = 0; v < value_fields_.size(); ++v) {
    const int i = value_fields_[v];
    const double value = f->IsFieldSetAndNotNull(i) ? f->GetFieldAsDouble(i) : 0.0;
    lay::store_f32(p + lay::post_at::values + lay::word_bytes * v,
                   put_real(value, 4 + i, d->GetFieldDefn(i)->GetNameRef(), f));
  }
  return true;
}

// A new file's records go to its writer; an existing file's are appended after its last
// record, with the end mark behind the new one, so that the file is whole after each.
OGRErr station_layer::ICreateFeature(OGRFeature* f) {
  return guarded<OGRErr>(OGRERR_FAILURE, [&]() -> OGRErr {
    if (out_ == nullptr && !update_) return OGRERR_UNSUPPORTED_OPERATION;
    if (!encode(f, count_ + 1)) return OGRERR_FAILURE;
    if (out_ != nullptr) {
      out_->put(rec_);
      if (out_->failed()) {
        CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", path_.c_str());
        return OGRERR_FAILURE;
      }
    } else {
      const std::uint64_t at = first_record_at + static_cast<std::uint64_t>(count_) * framed_size(length_);
      const std::string error = put_record(file_, at, rec_, true);
      if (!error.empty()) {
        // What was written of the record goes again, so that the file still ends after its last one.
        if (VSIFTruncateL(file_, at) == 0) put_end_mark(file_, at);
        CPLError(CE_Failure, CPLE_FileIO, "%s: record " CPL_FRMT_GIB ": %s", path_.c_str(), count_ + 1, error.c_str());
        return OGRERR_FAILURE;
      }
    }
    f->SetFID(++count_);
    return OGRERR_NONE;
  });
}

// A feature of an existing file is its record, written again in place.
OGRErr station_layer::ISetFeature(OGRFeature* f) {
  return guarded<OGRErr>(OGRERR_FAILURE, [&]() -> OGRErr {
    if (!update_) return OGRERR_UNSUPPORTED_OPERATION;
    const GIntBig fid = f->GetFID();
    if (fid < 1 || fid > count_) return OGRERR_NON_EXISTING_FEATURE;
    if (!encode(f, fid)) return OGRERR_FAILURE;
    const std::uint64_t at = first_record_at + static_cast<std::uint64_t>(fid - 1) * framed_size(length_);
    const std::string error = put_record(file_, at, rec_, false);
    if (!error.empty()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s: record " CPL_FRMT_GIB ": %s", path_.c_str(), fid, error.c_str());
      return OGRERR_FAILURE;
    }
    return OGRERR_NONE;
  });
}

bool longitude_option(const char* value, longitude& lon) {
  if (value == nullptr || EQUAL(value, "AS_STORED")) {
    lon = longitude::as_stored;
    return true;
  }
  if (EQUAL(value, "EAST_POSITIVE")) {
    lon = longitude::east_positive;
    return true;
  }
  CPLError(CE_Failure, CPLE_IllegalArg, "LONGITUDE=%s: AS_STORED or EAST_POSITIVE", value);
  return false;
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
  // The file and the .prj beside it, so that GDAL's delete and copy take both.
  char** GetFileList() override {
    CPLStringList files(GDALDataset::GetFileList());
    if (!prj_.empty() && files.FindString(prj_.c_str()) < 0) files.AddString(prj_.c_str());
    return files.StealList();
  }

 protected:
  OGRLayer* ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType, char**) override;

 private:
  VSILFILE* file_ = nullptr;
  kind kind_ = kind::post;
  longitude lon_ = longitude::as_stored;
  std::string prj_;  // the .prj beside the file, as found or written; empty for none
  std::unique_ptr<record_writer> out_;
  std::unique_ptr<station_layer> layer_;
  new_file new_;                      // a new file's place
  OGRSpatialReference* srs_ = nullptr;  // a new file's coordinate system, for its .prj

  void close();
};

station_dataset::~station_dataset() {
  guarded(0, [&] {
    close();
    return 0;
  });
  if (srs_ != nullptr) srs_->Release();
}

// A new file is finished (the end mark, the buffered records, the close) and then, when all of
// that was written, takes its name and the .prj beside it; a new file that could not be written
// whole is removed, and whatever the name held before stays.
void station_dataset::close() {
  layer_.reset();
  bool written = true;
  if (out_ && !out_->finish()) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed", GetDescription());
    written = false;
  }
  out_.reset();
  VSILFILE* f = std::exchange(file_, nullptr);
  if (f != nullptr && VSIFCloseL(f) != 0) {
    CPLError(CE_Failure, CPLE_FileIO, "%s: writing failed at the close", GetDescription());
    written = false;
  }
  if (eAccess != GA_Update || (new_.temporary.empty() && new_.name.empty())) return;
  if (!new_.temporary.empty()) {
    if (!written) {
      VSIUnlink(new_.temporary.c_str());
      CPLError(CE_Failure, CPLE_FileIO, "%s: not written; the name keeps what it held", GetDescription());
      return;
    }
    if (const std::string why = put_in_place(new_); !why.empty()) {
      VSIUnlink(new_.temporary.c_str());
      CPLError(CE_Failure, CPLE_FileIO, "%s: the new file could not take its name (%s); the name keeps what it held",
               GetDescription(), why.c_str());
      return;
    }
  }
  if (written && srs_ != nullptr && write_srs_sidecar(GetDescription(), *srs_))
    prj_ = srs_sidecar_name(GetDescription());
}

// From the header bytes alone: the file mark, a first record of a station length with sound
// length bytes, and a next record, as far as the bytes show it, as long as the first or the end
// mark. A file whose first record is sound but whose next is not, or whose first record runs
// past the bytes shown after a whole segment, looks like a station file and may be one that is
// damaged: "unknown", so that Open can look further and say what is wrong. A grid header (92
// bytes) followed by the record its counts call for is the grid driver's.
int station_dataset::Identify(GDALOpenInfo* info) {
  if (info->pabyHeader == nullptr || info->nHeaderBytes <= 0) return FALSE;
  const file_glance g = glance({info->pabyHeader, static_cast<std::size_t>(info->nHeaderBytes)});
  if (!g.marked) return FALSE;
  if (g.first.cut) return g.first.length >= recio::framing::segment_max ? GDAL_IDENTIFY_UNKNOWN : FALSE;
  kind k;
  if (!g.first.whole || !kind_of_length(g.first.length, k) || grid_header_shape(g)) return FALSE;
  const bool next_fits = g.second.end || (g.second.whole && g.second.length == g.first.length) ||
                         (g.second.cut && g.second.length <= g.first.length);
  return next_fits ? TRUE : GDAL_IDENTIFY_UNKNOWN;
}

GDALDataset* station_dataset::Open(GDALOpenInfo* info) {
  if ((info->nOpenFlags & GDAL_OF_VECTOR) == 0 || info->fpL == nullptr || Identify(info) == FALSE) return nullptr;
  const char* name = info->pszFilename;
  longitude lon;
  if (!longitude_option(CSLFetchNameValue(info->papszOpenOptions, "LONGITUDE"), lon)) return nullptr;
  auto fail = [&](const std::string& what) -> GDALDataset* {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name, what.c_str());
    return nullptr;
  };

  auto ds = std::make_unique<station_dataset>();
  ds->file_ = info->fpL;
  info->fpL = nullptr;
  ds->lon_ = lon;
  if (VSIFSeekL(ds->file_, 0, SEEK_END) != 0) return fail("cannot find the file's size");
  const std::uint64_t size = VSIFTellL(ds->file_);

  // The first record read whole (the header bytes may show only its start), then the start of
  // the second: every record must be as long as the first.
  const record_read first = read_record_at(ds->file_, first_record_at, size - first_record_at, {});
  if (!first.ok()) return fail("record 1: " + first.error);
  const std::uint64_t length = first.length;
  if (!kind_of_length(length, ds->kind_))
    return fail("record 1 is " + std::to_string(length) +
                " bytes long; station records are 12 bytes (x, y, z) or 8 + 4k (a name and k reals, k at least 2)");
  if (ds->kind_ == kind::post && length > lay::post_record_bytes(most_values))
    return fail("record 1 is " + std::to_string(length) + " bytes long; a post record of more than " +
                std::to_string(most_values) + " values is not taken");
  const std::uint64_t framed = framed_size(length);
  std::uint64_t body = size - first_record_at;
  if (body % framed == recio::framing::end_mark_size && end_mark_at(ds->file_, size - 1, size)) --body;
  const bool fits = body % framed == 0;
  const std::uint64_t second_at = first_record_at + framed;
  if (size > second_at && (!fits || body / framed >= 2)) {
    const record_read second = read_record_at(ds->file_, second_at, size - second_at, {});
    if (second.ok() && second.length != length)
      return fail("record 2 is " + std::to_string(second.length) + " bytes long, record 1 " + std::to_string(length) +
                  "; every record of a station file is as long as the first");
    if (!second.ok() && fits) return fail("record 2: " + second.error);
  }
  if (!fits)
    return fail("the file's size does not fit records of " + std::to_string(length) +
                " bytes (records of unequal length, or a truncated file)");

  ds->SetDescription(name);
  ds->prj_ = find_srs_sidecar(name, info->GetSiblingFiles());
  OGRSpatialReference* srs = ds->prj_.empty() ? nullptr : read_srs_sidecar(name, info->GetSiblingFiles());
  ds->eAccess = info->eAccess;
  ds->layer_ = std::make_unique<station_layer>(name, CPLGetBasename(name), ds->file_, info->eAccess == GA_Update,
                                               ds->kind_, length, static_cast<GIntBig>(body / framed), lon, srs);
  return ds.release();
}

// RECORDS=POST or POINT chooses the kind; without it a name ending in .xyz makes a point file and
// every other a post file. LONGITUDE=EAST_POSITIVE writes GIS's longitudes positive west.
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
  longitude lon;
  if (!longitude_option(CSLFetchNameValue(options, "LONGITUDE"), lon)) return nullptr;
  new_file place = place_new_file(name);
  VSILFILE* f = VSIFOpenL(place.written_at().c_str(), "wb");
  if (f == nullptr) {
    const std::string folder = CPLGetPath(place.name.c_str());
    VSIStatBufL st;
    if (!folder.empty() && !STARTS_WITH(name, "/vsi") && VSIStatL(folder.c_str(), &st) != 0)
      CPLError(CE_Failure, CPLE_OpenFailed, "%s: cannot create the file: there is no folder %s", name, folder.c_str());
    else
      CPLError(CE_Failure, CPLE_OpenFailed, "%s: cannot create the file", name);
    return nullptr;
  }
  auto ds = std::make_unique<station_dataset>();
  ds->SetDescription(name);
  ds->new_ = std::move(place);
  ds->file_ = f;
  ds->kind_ = k;
  ds->lon_ = lon;
  ds->out_ = std::make_unique<record_writer>(f);
  ds->eAccess = GA_Update;
  return ds.release();
}

// A layer with a coordinate system writes it into the .prj beside the file, replacing one
// that is there, so that the system travels with the stations; the .prj is written at the
// close, after the file, so that a file not written whole leaves the older one alone.
OGRLayer* station_dataset::ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType, char**) {
  if (!out_ || layer_) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: a station file holds one layer", GetDescription());
    return nullptr;
  }
  return guarded<OGRLayer*>(nullptr, [&]() -> OGRLayer* {
    // The coordinate system goes into the .prj when the file is complete (see close()).
    if (srs != nullptr) srs_ = srs->Clone();
    layer_ = std::make_unique<station_layer>(GetDescription(), name, out_.get(), kind_, lon_, srs);
    return layer_.get();
  });
}

}  // namespace

void register_station_driver() {
  if (!GDAL_CHECK_VERSION(station_driver_name)) return;
  if (GDALGetDriverByName(station_driver_name) != nullptr) return;
  auto* d = new GDALDriver();
  d->SetDescription(station_driver_name);
  d->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
  d->SetMetadataItem(GDAL_DMD_LONGNAME, "Station post and point files (framed records)");
  // No GDAL_DMD_EXTENSIONS: files are recognised by their records, and GDAL's programs must not
  // choose this driver for an output name by its extension (.bin, .pst, .xyz) unless asked to.
  d->SetMetadataItem(GDAL_DMD_HELPTOPIC, "man/gdal_StdGrid.7");
  d->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATE_LAYER, "YES");
  d->SetMetadataItem(GDAL_DCAP_CREATE_FIELD, "YES");
  d->SetMetadataItem(GDAL_DCAP_Z_GEOMETRIES, "YES");
  d->SetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES, "Integer Integer64 Real String");
  d->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST,
                     "<OpenOptionList>"
                     "<Option name='LONGITUDE' type='string-select' default='AS_STORED' description='x as "
                     "stored, or x taken as a longitude positive west (the files&apos; convention) and shown "
                     "east positive'>"
                     "<Value>AS_STORED</Value><Value>EAST_POSITIVE</Value></Option>"
                     "</OpenOptionList>");
  d->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST,
                     "<CreationOptionList>"
                     "<Option name='RECORDS' type='string-select' description='Post records (name, x, y, six "
                     "values) or point records (x, y, z); point for a name ending in .xyz, else post'>"
                     "<Value>POST</Value><Value>POINT</Value></Option>"
                     "<Option name='LONGITUDE' type='string-select' default='AS_STORED' description='x as "
                     "given, or x taken as a longitude positive east and written positive west (the "
                     "files&apos; convention)'>"
                     "<Value>AS_STORED</Value><Value>EAST_POSITIVE</Value></Option>"
                     "</CreationOptionList>");
  d->pfnIdentify = [](GDALOpenInfo* info) { return guarded(FALSE, [&] { return station_dataset::Identify(info); }); };
  d->pfnOpen = [](GDALOpenInfo* info) {
    return guarded<GDALDataset*>(nullptr, [&] { return station_dataset::Open(info); });
  };
  d->pfnCreate = [](const char* name, int xsize, int ysize, int bands, GDALDataType type, char** options) {
    return guarded<GDALDataset*>(nullptr,
                                 [&] { return station_dataset::Create(name, xsize, ysize, bands, type, options); });
  };
  GetGDALDriverManager()->RegisterDriver(d);
}

}  // namespace suitegdal
