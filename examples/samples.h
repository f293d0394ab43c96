// Writes the binary sample files of the examples directory from their text sources:
//   central.txt  (text kind 3: lon, lat, z)              -> points.bin (binary kind 1 point records)
//   stations.txt (text kind 4: name, lon, lat, value)    -> posts.bin  (binary kind 2 post records)
//   grid.txt     (grid described in text, dx not 0)      -> grid.grd   (standard grid file)
//   gridcc.txt   (grid described in text, dx = 0)        -> gridcc.grd (with column coordinates)
// Every record goes through recio's write_unformatted, so the files have exactly the layout the
// programs read. Must run inside recio::run_program (failures travel as recio exceptions).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/files.h"

namespace samples {

inline std::vector<std::string> text_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw recio::run_abort("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Text field of fixed width: the characters, blank padded or cut.
template <std::size_t N>
std::array<char, N> fixed_text(const std::string& s) {
  std::array<char, N> t;
  t.fill(' ');
  std::memcpy(t.data(), s.data(), std::min(N, s.size()));
  return t;
}

inline std::vector<float> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<float> v;
  for (float f; in >> f;) v.push_back(f);
  return v;
}

constexpr recio::unit out_unit = 11;

inline void open_output(const std::string& path) {
  recio::open_file(out_unit, path, recio::form::unformatted, recio::status::existing_or_new);
}

// Kind 1: x, y, z per 12-byte record.
inline void write_points(const std::string& text, const std::string& bin) {
  open_output(bin);
  for (const std::string& line : text_lines(text)) {
    std::vector<float> v = numbers(line);
    v.resize(3, 0.0f);
    recio::write_unformatted(out_unit, {recio::numbers_of(v.data(), 3)}, 12);
  }
  recio::close_file(out_unit);
}

// Kind 2: the 8-byte name, longitude, latitude and six values per 40-byte record; values the
// text does not give are 0.0.
inline void write_posts(const std::string& text, const std::string& bin) {
  open_output(bin);
  for (const std::string& line : text_lines(text)) {
    auto name = fixed_text<8>(line.substr(0, 8));
    std::vector<float> v = numbers(line.substr(std::min<std::size_t>(8, line.size())));
    v.resize(8, 0.0f);
    recio::write_unformatted(out_unit, {recio::piece{name.data(), 8}, recio::numbers_of(v.data(), 8)}, 40);
  }
  recio::close_file(out_unit);
}

// A standard grid from its text: line 1 the 56-character title and 8-character ident, line 2
// ncol nrow nval x0 dx y0 dy, then (when dx is 0) the column coordinates, then one line per row:
// the row's leading value and its ncol x nval node values.
inline void write_grid(const std::string& text, const std::string& bin) {
  std::vector<std::string> lines = text_lines(text);
  if (lines.size() < 2) throw recio::run_abort(text + ": no grid header");
  auto title = fixed_text<56>(lines[0].substr(0, 56));
  auto ident = fixed_text<8>(lines[0].size() > 56 ? lines[0].substr(56) : std::string());
  std::istringstream h(lines[1]);
  std::int32_t ncol = 0, nrow = 0, nval = 0;
  float x0 = 0, dx = 0, y0 = 0, dy = 0;
  if (!(h >> ncol >> nrow >> nval >> x0 >> dx >> y0 >> dy)) throw recio::run_abort(text + ": bad grid header");
  open_output(bin);
  recio::write_unformatted(out_unit,
                           {recio::piece{title.data(), 56}, recio::piece{ident.data(), 8}, recio::piece_of(ncol),
                            recio::piece_of(nrow), recio::piece_of(nval), recio::piece_of(x0), recio::piece_of(dx),
                            recio::piece_of(y0), recio::piece_of(dy)},
                           92);
  std::size_t next = 2;
  auto record = [&](std::size_t count) {
    if (next >= lines.size()) throw recio::run_abort(text + ": fewer records than the header asks for");
    std::vector<float> v = numbers(lines[next++]);
    v.resize(count, 0.0f);
    recio::write_unformatted(out_unit, {recio::numbers_of(v.data(), count)}, 4 * count);
  };
  if (dx == 0.0f) record(static_cast<std::size_t>(ncol));
  for (std::int32_t i = 0; i < nrow; ++i) record(1 + static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nval));
  recio::close_file(out_unit);
}

// All four samples, text sources read from `from`, binaries written into `to`.
inline void write_all(const std::string& from, const std::string& to) {
  write_points(from + "/central.txt", to + "/points.bin");
  write_posts(from + "/stations.txt", to + "/posts.bin");
  write_grid(from + "/grid.txt", to + "/grid.grd");
  write_grid(from + "/gridcc.txt", to + "/gridcc.grd");
}

}  // namespace samples
