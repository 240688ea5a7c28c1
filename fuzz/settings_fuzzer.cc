// The serving settings as users write them (quillo.json, --config, "settings set key=value")
// and as the service sends them back. A record that passed the checks must come back unchanged
// from its own wire form, since that is what the service stores and returns.
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "siteconfig/settings.h"

namespace sc = quillo::siteconfig;

namespace {

void roundTrip(const sc::SiteSettings& s) {
  auto back = sc::readSaved(sc::wireJSON(s));
  if (!back || !google::protobuf::util::MessageDifferencer::Equals(*back, s)) std::abort();
  if (!quillo::base::parseJSON(sc::settingsJSON(s, sc::IgnoreConfigFiles::yes))) std::abort();
}

}  // namespace

// The text before the first NUL byte is a settings object; the rest, when there is a NUL, is the
// value of each settable key in turn, as "settings set" would take it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view raw = in.substr(0, nul);
  auto warn = [](std::string_view) {};

  if (auto s = sc::parseSettings(raw, "quillo.json", warn)) roundTrip(*s);
  (void)sc::readInput(raw);
  (void)sc::readSaved(raw);

  if (nul == std::string_view::npos) return 0;
  std::string_view value = in.substr(nul + 1);
  for (std::string_view key : sc::kKnownKeys) {
    auto json = sc::jsonValue(key, value);
    if (!json) continue;
    std::map<std::string, std::string> user{{std::string(key), *json}};
    auto merged = sc::mergeSettings(sc::defaultSettings(), user, "settings",
                                    sc::IgnoreConfigFiles::yes, warn);
    if (merged) roundTrip(*merged);
  }
  return 0;
}
