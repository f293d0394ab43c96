// The .prj beside a dataset: found through the folder listing GDAL already holds, read with
// GDAL's reader of ESRI's projection files (which takes GDAL's own WKT 1 too), and, for texts in
// WKT 2, with the plain WKT reader.
#include "gdal/srs_sidecar.h"

#include <cstring>
#include <string>

#include "cpl_conv.h"
#include "cpl_string.h"
#include "cpl_vsi.h"
#include "gdal_priv.h"
#include "gdal/new_file.h"
#include "ogr_spatialref.h"

namespace suitegdal {
namespace {

// A .prj is one line of text as a rule; a file far longer than any coordinate system is no .prj.
constexpr int max_lines = 1000;
constexpr int max_chars = 1 << 20;

bool exists(const std::string& path) {
  VSIStatBufL st;
  return VSIStatExL(path.c_str(), &st, VSI_STAT_EXISTS_FLAG) == 0;
}

// A part of a file (/vsisubfile/) or a name with a query (/vsicurl/...?...) has no file beside it,
// and neither has a file that is itself named .prj: its sidecar would be the file. Nor has a
// stream (/vsistdout/: the .prj would go into the same stream) or a device or FIFO (/dev/null).
bool may_have_sidecar(const char* dataset) {
  if (STARTS_WITH(dataset, "/vsisubfile/") || (STARTS_WITH(dataset, "/vsicurl") && std::strchr(dataset, '?')) ||
      STARTS_WITH(dataset, "/vsistdout") || EQUAL(CPLGetExtension(dataset), "prj"))
    return false;
  VSIStatBufL st;
  return STARTS_WITH(dataset, "/vsi") ||
         VSIStatExL(dataset, &st, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG) != 0 || VSI_ISREG(st.st_mode);
}

}  // namespace

std::string srs_sidecar_name(const char* dataset) { return CPLResetExtension(dataset, "prj"); }

std::string find_srs_sidecar(const char* dataset, CSLConstList siblings) {
  if (!may_have_sidecar(dataset)) return {};
  const std::string lower = srs_sidecar_name(dataset);
  const std::string upper = CPLResetExtension(dataset, "PRJ");
  if (siblings != nullptr) {
    // The listing is compared without regard to letter case; the name as listed is the one kept.
    const int i = CSLFindString(siblings, CPLGetFilename(lower.c_str()));
    if (i < 0) return {};
    return CPLFormFilename(CPLGetPath(dataset), siblings[i], nullptr);
  }
  if (exists(lower)) return lower;
  if (exists(upper)) return upper;
  return {};
}

OGRSpatialReference* read_srs_sidecar(const char* dataset, CSLConstList siblings) {
  const std::string prj = find_srs_sidecar(dataset, siblings);
  if (prj.empty()) return nullptr;
  const char* const load_options[] = {"EMIT_ERROR_IF_CANNOT_OPEN_FILE=FALSE", nullptr};
  CPLStringList lines(CSLLoad2(prj.c_str(), max_lines, max_chars, load_options));
  if (lines.empty()) return nullptr;
  // A byte order mark before the text, as some editors write it.
  if (std::strncmp(lines[0], "\xEF\xBB\xBF", 3) == 0) {
    CPLStringList text;
    text.AddString(lines[0] + 3);
    for (int i = 1; i < lines.size(); ++i) text.AddString(lines[i]);
    lines = text;
  }
  auto* srs = new OGRSpatialReference();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr err = srs->importFromESRI(lines.List());
  if (err != OGRERR_NONE) {
    std::string text;
    for (int i = 0; i < lines.size(); ++i) text += lines[i];
    err = srs->importFromWkt(text.c_str());
  }
  CPLPopErrorHandler();
  if (err != OGRERR_NONE) {
    srs->Release();
    CPLError(CE_Warning, CPLE_AppDefined, "%s: no coordinate system that GDAL reads; %s is left without one",
             prj.c_str(), CPLGetFilename(dataset));
    return nullptr;
  }
  // ESRI's dialect names no authority: as GDAL's shapefiles do, the system of EPSG's register
  // that it is, when there is one, so that GIS shows EPSG:4267 rather than an unnamed copy.
  if (srs->GetAuthorityName(nullptr) == nullptr) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRSpatialReference* match = srs->FindBestMatch();
    CPLPopErrorHandler();
    if (match != nullptr) {
      srs->Release();
      srs = match;
    }
  }
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

bool write_srs_sidecar(const char* dataset, const OGRSpatialReference& srs) {
  const std::string prj = srs_sidecar_name(dataset);
  if (!may_have_sidecar(dataset)) {
    CPLError(CE_Warning, CPLE_NotSupported, "%s: no coordinate system is written beside this file", dataset);
    return false;
  }
  char* wkt = nullptr;
  const char* const esri[] = {"FORMAT=WKT1_ESRI", nullptr};
  const char* const wkt1[] = {"FORMAT=WKT1", nullptr};
  const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  bool made = false;
  for (const char* const* options : {esri, wkt1, wkt2}) {
    CPLFree(wkt);
    wkt = nullptr;
    if (srs.exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr && *wkt != '\0') {
      made = true;
      break;
    }
  }
  CPLPopErrorHandler();
  // Written beside its name and renamed to it where the file system renames (local files,
  // /vsimem/), so that an older .prj is replaced whole or not at all.
  const new_file place = place_new_file(prj.c_str());
  bool written = false;
  if (made) {
    VSILFILE* f = VSIFOpenL(place.written_at().c_str(), "wb");
    if (f != nullptr) {
      const std::size_t n = std::strlen(wkt);
      written = VSIFWriteL(wkt, 1, n, f) == n;
      written = VSIFCloseL(f) == 0 && written;
      if (!place.temporary.empty() && !(written && put_in_place(place).empty())) {
        VSIUnlink(place.temporary.c_str());
        written = false;
      }
    }
  }
  CPLFree(wkt);
  if (!written)
    CPLError(CE_Warning, CPLE_FileIO, "%s: the coordinate system of %s could not be written beside it", prj.c_str(),
             CPLGetFilename(dataset));
  return written;
}

}  // namespace suitegdal
