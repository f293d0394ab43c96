// The coordinate system kept beside a grid or station file: a .prj file of the same name (its
// extension replaced by .prj, as GDAL's raw formats keep theirs) holding well-known text in
// GDAL's or ESRI's dialect, read and written through GDAL's virtual file layer so that files in
// /vsizip/ or /vsimem/ have theirs too. mapconv writes one beside its point and post outputs.
#pragma once

#include <string>

#include "cpl_port.h"

class OGRSpatialReference;

namespace suitegdal {

// The name of the .prj that belongs to `dataset`: the same name with its extension replaced.
std::string srs_sidecar_name(const char* dataset);

// The .prj beside `dataset` as it is spelled on disk (".prj" or ".PRJ"), or an empty string when
// there is none (always for a dataset that is itself named .prj). `siblings` is GDALOpenInfo::GetSiblingFiles() (the folder's names, which spares
// a look-up per name) or null, when the files are looked for one by one.
std::string find_srs_sidecar(const char* dataset, CSLConstList siblings);

// The coordinate system of the .prj beside `dataset`, with GIS's axis order (x east, y north),
// or null when there is none. A .prj that holds no coordinate system GDAL reads is warned about
// (CE_Warning, naming the file) and gives null. The caller owns one reference (Release()).
OGRSpatialReference* read_srs_sidecar(const char* dataset, CSLConstList siblings);

// Writes `srs` into the .prj beside `dataset` (ESRI's dialect, GDAL's own where ESRI's cannot
// say it), replacing one that is there. False, with a CE_Warning naming the file, when it could
// not be written, or when the dataset can have none beside it (a file that is itself a .prj, a
// part of a file).
bool write_srs_sidecar(const char* dataset, const OGRSpatialReference& srs);

}  // namespace suitegdal
