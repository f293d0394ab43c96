// The GDAL drivers on any bytes, as GDAL hands a file to them: identification, open, every band
// of a grid read whole (every row, so every row's framing), its metadata with the row leads,
// and every feature of a station file, in order and by id. Damaged files are refused with a
// GDAL error, never a crash, a hang or a reservation larger than the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_vsi.h"
#include "fuzz/gdal_fuzz_support.h"
#include "gdal/drivers.h"
#include "gdal_priv.h"
#include "ogrsf_frmts.h"

namespace {

void read_raster(GDALDataset* ds) {
  const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
  double gt[6];
  (void)ds->GetGeoTransform(gt);
  (void)ds->GetMetadata();
  for (const char* domain : {"ROWLEADS", "COLUMNS", "GEOLOCATION"}) (void)ds->GetMetadata(domain);
  std::vector<float> row(static_cast<std::size_t>(w));
  for (int b = 1; b <= ds->GetRasterCount(); ++b)
    for (int y = 0; y < h; ++y)
      if (ds->GetRasterBand(b)->RasterIO(GF_Read, 0, y, w, 1, row.data(), w, 1, GDT_Float32, 0, 0, nullptr) !=
          CE_None)
        return;
}

void read_features(GDALDataset* ds) {
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* l = ds->GetLayer(i);
    const GIntBig n = l->GetFeatureCount(TRUE);
    for (OGRFeature* f; (f = l->GetNextFeature()) != nullptr;) OGRFeature::DestroyFeature(f);
    for (GIntBig fid : {GIntBig{0}, GIntBig{1}, n / 2, n, n + 1}) OGRFeature::DestroyFeature(l->GetFeature(fid));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzsupport::register_drivers_quietly(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* const path = "/vsimem/fuzz.bin";
  VSIFCloseL(VSIFileFromMemBuffer(path, const_cast<GByte*>(data), size, FALSE));
  const char* const drivers[] = {suitegdal::grid_driver_name, suitegdal::station_driver_name, nullptr};
  if (GDALDataset* ds = GDALDataset::Open(path, GDAL_OF_RASTER | GDAL_OF_VECTOR, drivers)) {
    read_raster(ds);
    read_features(ds);
    GDALClose(ds);
  }
  VSIUnlink(path);
  return 0;
}
