// The coordinate system kept beside a grid, carried to the grids cut from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridwin {

// The text of the SRS element that is a child of the root element of an .aux.xml document,
// with its character references and entities decoded; nothing when there is none.
std::optional<std::string> srs_of_aux(std::string_view xml);

// The coordinate system kept beside the grid `name`: the SRS of name.aux.xml, which GDAL takes
// before anything a driver reads, else the text of its .prj sidecar; nothing without either.
std::optional<std::string> coordinate_system_of(const std::string& name);

// Writes the coordinate system kept beside the grid `from` as the .prj sidecar of the grid `to`
// (whole, replacing an older one). Nothing is written when `from` has none, or when the
// sidecar would be one of the input's own files. Returns the sidecar's name and the reason when
// it could not be written.
std::optional<std::string> carry_coordinate_system(const std::string& from, const std::string& to);

}  // namespace gridwin
