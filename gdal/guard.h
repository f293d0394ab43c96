// The edge between the plugin and GDAL: every call GDAL makes into a driver (identify, open,
// create, a block, a window, a feature) runs through `guarded`, so that an exception of the
// C++ library (memory that cannot be had, a length beyond a container's) becomes a CPLError and
// the call's failure value, and never unwinds into GDAL or the program that loaded the plugin.
#pragma once

#include <cpl_error.h>

#include <exception>
#include <new>

namespace suitegdal {

template <class R, class F>
R guarded(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    CPLError(CE_Failure, CPLE_OutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    CPLError(CE_Failure, CPLE_AppDefined, "%s", e.what());
  } catch (...) {
    CPLError(CE_Failure, CPLE_AppDefined, "unexpected failure");
  }
  return failed;
}

}  // namespace suitegdal
