// A caller's way to stop long packaging work early (a folder scan, a pack build, an upload): a
// predicate polled between files and between reads. Once it answers true the work ends with
// stopped(), leaving no pack file behind.
#pragma once

#include <functional>

#include "base/error.h"

namespace quillo::sitepack {

// Empty means never stop. May be called from several threads at once.
using StopFn = std::function<bool()>;

inline bool shouldStop(const StopFn& stop) {
  return stop && stop();
}

inline Error stopped() {
  return Error::other("stopped before the work was done");
}

}  // namespace quillo::sitepack
