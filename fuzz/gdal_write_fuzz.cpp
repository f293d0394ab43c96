// The GDAL drivers writing, and reading plain files: the input, after its first bytes, is a file
// on disk (the path GDAL's local files take, not /vsimem/), opened by either driver, read in a
// window or feature by feature, and copied by CreateCopy to both drivers (the station copy then
// changed in place and appended to); then a grid and a station file are made by Create with
// sizes, values and names taken from the input, and read back. Sizes are bounded (a run writes at most a few hundred kilobytes), so that an input only
// asks for work it is fair to ask. Every failure must be a GDAL error, never a crash, a sanitizer
// report, a hang or a reservation out of proportion to the file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_string.h"
#include "cpl_vsi.h"
#include "fuzz/gdal_fuzz_support.h"
#include "gdal/drivers.h"
#include "gdal_priv.h"
#include "ogrsf_frmts.h"

namespace {

// The input's parameter bytes, then its file.
struct input {
  const uint8_t* p;
  size_t n;
  uint8_t byte(size_t i) const { return i < n ? p[i] : 0; }
  float real(size_t i) const {
    float v = 0;
    uint8_t b[4] = {byte(i), byte(i + 1), byte(i + 2), byte(i + 3)};
    std::memcpy(&v, b, 4);
    return v;
  }
};
constexpr size_t parameter_bytes = 8;

// This process's folder for the files of one input: emptied after every input.
const std::string& folder() {
  static const std::string dir = [] {
    std::string d = std::string(P_tmpdir) + "/suite-gdal-write-fuzz-" + std::to_string(getpid());
    VSIMkdir(d.c_str(), 0755);
    return d;
  }();
  return dir;
}

void empty_folder() {
  char** names = VSIReadDir(folder().c_str());
  for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
    if (std::strcmp(names[i], ".") != 0 && std::strcmp(names[i], "..") != 0)
      VSIUnlink(CPLFormFilename(folder().c_str(), names[i], nullptr));
  CSLDestroy(names);
}

std::string in_folder(const char* name) { return CPLFormFilename(folder().c_str(), name, nullptr); }

GDALDriver* driver(const char* name) { return GetGDALDriverManager()->GetDriverByName(name); }

void read_window(GDALDataset* ds, const input& in) {
  const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
  if (w <= 0 || h <= 0 || ds->GetRasterCount() < 1) return;
  const int x0 = in.byte(2) % w, y0 = in.byte(3) % h;
  const int ww = std::min(w - x0, 1 + in.byte(4) % 64), wh = std::min(h - y0, 1 + in.byte(5) % 16);
  std::vector<float> buf(static_cast<size_t>(ww) * static_cast<size_t>(wh));
  (void)ds->GetRasterBand(1)->RasterIO(GF_Read, x0, y0, ww, wh, buf.data(), ww, wh, GDT_Float32, 0, 0, nullptr);
  double gt[6];
  (void)ds->GetGeoTransform(gt);
  (void)ds->GetMetadata("ROWLEADS");
}

void read_features(GDALDataset* ds) {
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* l = ds->GetLayer(i);
    OGREnvelope e;
    (void)l->GetExtent(&e, TRUE);
    for (OGRFeature* f; (f = l->GetNextFeature()) != nullptr;) OGRFeature::DestroyFeature(f);
    OGRFeature::DestroyFeature(l->GetFeature(l->GetFeatureCount(TRUE)));
  }
}

void read_back(const std::string& path, const input& in) {
  if (GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR)) {
    read_window(ds, in);
    read_features(ds);
    GDALClose(ds);
  }
}

// A station file changed in place and appended to: its first feature written again with the
// input's values, and one more appended.
void update(const std::string& path, const input& in, const input& file) {
  GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
  if (ds == nullptr) return;
  if (OGRLayer* l = ds->GetLayer(0)) {
    if (OGRFeature* f = l->GetFeature(1 + in.byte(6) % 4)) {
      for (int i = 1; i < f->GetFieldCount(); ++i) f->SetField(i, static_cast<double>(file.real(4 * i)));
      (void)l->SetFeature(f);
      f->SetFID(OGRNullFID);
      (void)l->CreateFeature(f);
      OGRFeature::DestroyFeature(f);
    }
  }
  GDALClose(ds);
}

// The input's file, opened, read and copied to both drivers.
void open_and_copy(const input& in, const input& file) {
  const std::string path = in_folder(in.byte(0) & 1 ? "in.xyz" : "in.bin");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (file.n) std::fwrite(file.p, 1, file.n, f);
    std::fclose(f);
  }
  const char* const ours[] = {suitegdal::grid_driver_name, suitegdal::station_driver_name, nullptr};
  GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR, ours);
  if (ds == nullptr) return;
  read_window(ds, in);
  read_features(ds);
  for (const char* to : {suitegdal::grid_driver_name, suitegdal::station_driver_name}) {
    const std::string copy = in_folder(std::strcmp(to, suitegdal::grid_driver_name) == 0 ? "copy.grd" : "copy.pst");
    if (GDALDataset* c = driver(to)->CreateCopy(copy.c_str(), ds, in.byte(1) & 1, nullptr, nullptr, nullptr))
      GDALClose(c);
    read_back(copy, in);
  }
  GDALClose(ds);
  update(in_folder("copy.pst"), in, file);
  read_back(in_folder("copy.pst"), in);
}

// A grid of the input's sizes (at most 2^16 values a band, two bands) and values, and a station
// file of its reals and names.
void create(const input& in, const input& file) {
  const int w = 1 + (in.byte(2) | in.byte(3) << 8) % 1024;
  const int h = 1 + in.byte(4) % 64;
  const int bands = 1 + in.byte(5) % 2;
  const std::string grid = in_folder("made.grd");
  const std::string title(reinterpret_cast<const char*>(file.p), std::min<size_t>(file.n, 60));
  CPLStringList options;
  options.SetNameValue("TITLE", CPLString(title).replaceAll('\0', ' ').c_str());
  if (GDALDataset* ds = driver(suitegdal::grid_driver_name)->Create(grid.c_str(), w, h, bands, GDT_Float32,
                                                                   options.List())) {
    double gt[6] = {file.real(0), file.real(4), 0, file.real(8), 0, file.real(12)};
    (void)ds->SetGeoTransform(gt);
    std::vector<float> row(static_cast<size_t>(w));
    for (size_t i = 0; i < row.size(); ++i) row[i] = file.real(i % std::max<size_t>(file.n, 1));
    for (int y = 0; y < h; y += 1 + in.byte(6) % 8)
      if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, y, w, 1, row.data(), w, 1, GDT_Float32, 0, 0, nullptr) !=
          CE_None)
        break;
    GDALClose(ds);
  }
  read_back(grid, in);

  const std::string stations = in_folder(in.byte(0) & 2 ? "made.xyz" : "made.pst");
  if (GDALDataset* ds = driver(suitegdal::station_driver_name)->Create(stations.c_str(), 0, 0, 0, GDT_Unknown,
                                                                      nullptr)) {
    if (OGRLayer* l = ds->CreateLayer("made", nullptr, wkbPoint, nullptr)) {
      OGRFieldDefn name("NAME", OFTString);
      (void)l->CreateField(&name, in.byte(7) & 1);
      for (int v = 0; v < in.byte(7) % 9; ++v) {
        OGRFieldDefn value(CPLSPrintf("V%d", v), v % 2 ? OFTReal : OFTInteger64);
        (void)l->CreateField(&value, in.byte(7) & 1);
      }
      for (size_t at = 0; at + 12 <= file.n && at < 12 * 256; at += 12) {
        OGRFeature f(l->GetLayerDefn());
        f.SetField(0, std::string(reinterpret_cast<const char*>(file.p + at), 12).c_str());
        for (int i = 1; i < f.GetFieldCount(); ++i) f.SetField(i, static_cast<double>(file.real(at + 4 * (i % 3))));
        f.SetGeometryDirectly(new OGRPoint(file.real(at), file.real(at + 4), file.real(at + 8)));
        if (l->CreateFeature(&f) != OGRERR_NONE) break;
      }
    }
    GDALClose(ds);
  }
  read_back(stations, in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzsupport::register_drivers_quietly(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const input in{data, std::min(size, parameter_bytes)};
  const input file{data + in.n, size - in.n};
  open_and_copy(in, file);
  create(in, file);
  empty_folder();
  return 0;
}
