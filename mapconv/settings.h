// The settings of one mapconv run: the eighteen named values of the command-file group, with
// their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mapconv {

inline constexpr std::size_t text_setting_length = 56;
using text_setting = std::array<char, text_setting_length>;

struct settings {
  std::int32_t iproj = 0;   // projection selector, handed to projection_of unchanged
  std::int32_t ianom = 1;   // number of station values in a text post record
  std::int32_t janom = 0;   // number of the value that becomes z (0 or negative: 2)
  std::int32_t ieast = 0;   // 0: every longitude west (negative), otherwise east
  std::int32_t irec = 2;    // input record kind, 1 to 5
  std::int32_t jrec = 2;    // output record kind, 1 to 4
  float phi1 = 33.0f;       // standard parallels of the Lambert conic, degrees
  float phi2 = 45.0f;
  float sca = 0.001f;       // factor applied to x and y
  float s1 = 0.0f;          // accepted and kept; nothing reads them
  float s2 = 0.0f;
  text_setting ifile{};     // file names and format texts, blank padded
  text_setting ofile{};
  text_setting ifmt{};
  text_setting ofmt{};
  std::array<char, 3> dcon{{'d', 'e', 'g'}};  // unit of input angles: "min", "sec", else degrees
  float baslat[3] = {0.0f, 0.0f, 0.0f};      // base latitude: degrees, minutes, seconds
  float cm[3] = {0.0f, 0.0f, 0.0f};          // central meridian: degrees, minutes, seconds

  settings() {
    ifile.fill(' ');
    ofile.fill(' ');
    ifmt.fill(' ');
    ofmt.fill(' ');
  }
};

// The text of a text setting without its trailing blanks.
std::string_view trimmed(const char* text, std::size_t len);
template <std::size_t N>
std::string_view trimmed(const std::array<char, N>& text) { return trimmed(text.data(), N); }

// Whether a text setting holds only blanks.
template <std::size_t N>
bool is_blank(const std::array<char, N>& text) { return trimmed(text).empty(); }

// Assigns a text to a text setting as the command file does: blank padded or cut to its length.
template <std::size_t N>
void assign_text(std::array<char, N>& to, std::string_view from) {
  to.fill(' ');
  for (std::size_t i = 0; i < N && i < from.size(); ++i) to[i] = from[i];
}

}  // namespace mapconv
