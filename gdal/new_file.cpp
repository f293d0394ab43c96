#include "gdal/new_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cpl_conv.h"
#include "cpl_port.h"
#include "cpl_vsi.h"

namespace suitegdal {

new_file place_new_file(const char* name) {
  new_file n{name, {}};
  const bool local = !STARTS_WITH_CI(name, "/vsi");
  if (!local && !STARTS_WITH_CI(name, "/vsimem/")) return n;
  if (local) {
    std::error_code ec;
    if (std::filesystem::is_symlink(name, ec)) {
      const std::filesystem::path real = std::filesystem::canonical(name, ec);
      if (ec) return n;  // a link to nothing: written through it, as a program would
      n.name = real.string();
    }
  }
  VSIStatBufL st;
  if (VSIStatExL(n.name.c_str(), &st, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG) == 0 && !VSI_ISREG(st.st_mode))
    return n;
  n.temporary = n.name + "." + CPLGetFilename(CPLGenerateTempFilename("writing")) + ".tmp";
  return n;
}

std::string put_in_place(const new_file& f) {
  if (f.temporary.empty()) return {};
  if (!STARTS_WITH_CI(f.name.c_str(), "/vsi")) {
    // A file replaced keeps its permissions, as a file written over would.
    std::error_code ec;
    const std::filesystem::file_status old = std::filesystem::status(f.name, ec);
    if (!ec && std::filesystem::exists(old)) std::filesystem::permissions(f.temporary, old.permissions(), ec);
  }
  if (VSIRename(f.temporary.c_str(), f.name.c_str()) == 0) return {};
  std::string why = VSIStrerror(errno);
#ifdef _WIN32
  // Windows' rename does not replace a file: the old file goes first.
  VSIStatBufL st;
  if (VSIStatL(f.name.c_str(), &st) == 0 && VSI_ISREG(st.st_mode) && VSIUnlink(f.name.c_str()) == 0) {
    if (VSIRename(f.temporary.c_str(), f.name.c_str()) == 0) return {};
    why = VSIStrerror(errno);
  }
#endif
  return why.empty() ? std::string("the file system refused the rename") : why;
}

}  // namespace suitegdal
