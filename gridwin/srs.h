// The coordinate system kept beside a grid, carried to the grids cut from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridwin {

// The text of the SRS element that is a child of the root element of an .aux.xml document,
// with its character references and entities decoded; nothing when there is none.
std::optional<std::string> srs_of_aux(std::string_view xml);

// Writes the coordinate system kept beside the grid `from` as the .prj sidecar of the grid `to`
// (whole, replacing an older one): the SRS of from.aux.xml, which GDAL takes before anything a
// driver reads, as one line, else the bytes of from's own .prj. Nothing is written when `from`
// has none, or when the sidecar would be one of the input's own files. Returns the sidecar's
// name and the reason when it could not be written.
std::optional<std::string> carry_coordinate_system(const std::string& from, const std::string& to);

}  // namespace gridwin
