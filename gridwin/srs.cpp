// The SRS of a grid's .aux.xml or .prj, carried to the .prj of a cut. Only the coordinate system
// goes to the cut: the statistics and the rest of an .aux.xml belong to the whole grid.
#include "gridwin/srs.h"

#include <cstdint>
#include <filesystem>

#include "mapconv/crs.h"

namespace gridwin {
namespace {

constexpr std::size_t most_aux_bytes = std::size_t{64} << 20;
constexpr std::size_t most_prj_bytes = std::size_t{1} << 20;

bool is_name_char(char c) {
  return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>' && c != '=';
}

void put_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Character data with its references decoded; nothing for a reference that is not XML's.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = text.find("]]>", i + 9);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(text.substr(i + 9, end - i - 9));
      i = end + 2;
      continue;
    }
    if (text[i] == '<') return std::nullopt;  // an element inside: not a coordinate system
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view ref = text.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      std::uint32_t c = 0;
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      for (char d : digits) {
        std::uint32_t v = 0;
        if (d >= '0' && d <= '9') v = static_cast<std::uint32_t>(d - '0');
        else if (hex && d >= 'a' && d <= 'f') v = static_cast<std::uint32_t>(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F') v = static_cast<std::uint32_t>(d - 'A' + 10);
        else return std::nullopt;
        c = c * (hex ? 16 : 10) + v;
      }
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
      put_utf8(out, c);
    } else {
      return std::nullopt;
    }
    i = semi;
  }
  return out;
}

// Past the end of a start or end tag that begins at `at` (its '<'): quoted attribute values
// may hold '>'. npos when the tag does not end.
std::size_t tag_end(std::string_view xml, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at + 1; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> srs_of_aux(std::string_view xml) {
  int depth = 0;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    std::string_view skip_to;
    if (rest.rfind("<!--", 0) == 0) skip_to = "-->";
    else if (rest.rfind("<?", 0) == 0) skip_to = "?>";
    else if (rest.rfind("<![CDATA[", 0) == 0) skip_to = "]]>";
    else if (rest.rfind("<!", 0) == 0) skip_to = ">";
    if (!skip_to.empty()) {
      const std::size_t end = xml.find(skip_to, i);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + skip_to.size();
      continue;
    }
    const std::size_t end = tag_end(xml, i);
    if (end == std::string_view::npos) return std::nullopt;
    if (rest.rfind("</", 0) == 0) {
      if (--depth < 0) return std::nullopt;
      i = end;
      continue;
    }
    const bool empty = xml[end - 2] == '/';
    std::size_t n = i + 1;
    while (n < end && is_name_char(xml[n])) ++n;
    const std::string_view name = xml.substr(i + 1, n - i - 1);
    if (depth == 1 && name == "SRS") {
      if (empty) return std::nullopt;
      const std::size_t close = xml.find("</SRS", end);
      if (close == std::string_view::npos) return std::nullopt;
      std::optional<std::string> text = decoded(xml.substr(end, close - end));
      if (!text) return std::nullopt;
      // Blanks around the text are the document's layout.
      const std::size_t first = text->find_first_not_of(" \t\r\n");
      if (first == std::string::npos) return std::nullopt;
      const std::size_t last = text->find_last_not_of(" \t\r\n");
      return text->substr(first, last - first + 1);
    }
    if (!empty) ++depth;
    i = end;
  }
  return std::nullopt;
}

namespace {

// The coordinate system beside a grid as the text of a .prj: the SRS of the .aux.xml as one
// line, or the .prj's own bytes.
std::optional<std::string> prj_text_of(const std::string& name) {
  if (std::optional<std::string> aux = mapconv::crs::read_file(name + ".aux.xml", most_aux_bytes))
    if (std::optional<std::string> srs = srs_of_aux(*aux)) return *srs + "\n";
  const std::optional<std::string> prj = mapconv::crs::sidecar_name(name);
  if (!prj) return std::nullopt;
  std::optional<std::string> text = mapconv::crs::read_file(*prj, most_prj_bytes);
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> carry_coordinate_system(const std::string& from, const std::string& to) {
  const std::optional<std::string> prj = mapconv::crs::sidecar_name(to);
  if (!prj) return std::nullopt;
  const auto same = [](const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
  };
  const std::optional<std::string> own = mapconv::crs::sidecar_name(from);
  if (same(*prj, from) || same(*prj, to) || same(*prj, from + ".aux.xml") || (own && same(*prj, *own)))
    return std::nullopt;
  // A .prj from the input is copied as it is; an SRS from the .aux.xml becomes one line.
  const std::optional<std::string> srs = prj_text_of(from);
  if (!srs) return std::nullopt;
  if (std::optional<std::string> failure = mapconv::crs::replace_file(*prj, *srs))
    return *prj + " (" + *failure + ")";
  return std::nullopt;
}

}  // namespace gridwin
