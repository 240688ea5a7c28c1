#include "cli/version_check.h"

namespace quillo::cli {

// The release notice is not wired in yet: the check does nothing and the wait returns at once.
std::function<void()> startCheck(cli&, const std::vector<std::string>&) {
  return [] {};
}

}  // namespace quillo::cli
