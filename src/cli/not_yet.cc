// Commands whose work lands in later releases of this program. Each fails with a sentence that
// says so, and moves to a file of its own when it is built.
#include <fmt/format.h>

#include "cli/cli.h"

namespace quillo::cli {
namespace {

Error notYet(std::string_view command) {
  return Error::plain(fmt::format(
      "\"quillo {}\" is not available in this version yet. Run `quillo help` to see what is.",
      command));
}

}  // namespace

Error cli::update(std::vector<std::string>) { return notYet("update"); }
Error cli::mcpServe(std::vector<std::string>) { return notYet("mcp"); }

}  // namespace quillo::cli
