// Whether visitors get a site, and why not: the service's serving state ("SERVING_OK" or the
// reason it is withheld) and the sentence it gives. Sites start served; the state changes only
// through the control surface, which is how tests produce a site that is over its bandwidth,
// taken down or held.
#pragma once

#include <string>

#include "base/error.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

inline constexpr const char* kServingOK = "SERVING_OK";

// The serving value of a word ("ok", "over_bandwidth", "taken_down", "held"); "" for any other.
std::string servingFromWord(const std::string& word);

// Records the site's state; "SERVING_OK" clears the reason.
Error setSiteState(Store& store, const std::string& siteID, const std::string& serving,
                   const std::string& blockedReason);

}  // namespace quillo::emulator
