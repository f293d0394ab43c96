// Where the drivers write a new file: beside its name under a temporary one, renamed to the name
// when every byte is written, so that the name holds what it held before or the complete file,
// never one cut short.
#pragma once

#include <string>

namespace suitegdal {

// A new file's places. A file of the local file system or of /vsimem/ is written at `temporary`
// and renamed to `name` when complete. A name that is a symbolic link is followed, so that the
// link stays. Where there is nothing to rename (a stream: /vsistdout/, /vsigzip/; a member of an
// archive: /vsizip/; an object store; a device or a FIFO) `temporary` is empty and the file is
// written straight under its name.
struct new_file {
  std::string name;       // where it ends up
  std::string temporary;  // where it is written until complete; empty when written at its name

  // Where the bytes go while the file is written.
  const std::string& written_at() const { return temporary.empty() ? name : temporary; }
};

// The places of a new file to be called `name`. The temporary is the name, the process and a count
// of GDAL's, and ".tmp" at the end, which no driver takes for one of its files by name.
new_file place_new_file(const char* name);

// The complete temporary under its name, over a file of that name, whose permissions it takes.
// Empty when it was done (or there was no temporary); else the system's reason, and the temporary
// is left as it is for the caller to keep or remove.
std::string put_in_place(const new_file& f);

}  // namespace suitegdal
