/*
 * Supplies fixed answers for the object functions: an empty list, false, no value or success,
 * without reading the arguments or touching the server or the store.
 */
#include "objects.h"

#include "server.h"

namespace quillo::emulator {

std::vector<std::string> presignUploads(Server&, const std::string&, int, int64_t) { return {}; }
bool haveBlob(Server&, const std::string&) { return false; }
std::optional<std::vector<std::string>> packEntries(Server&, const std::string&,
                                                    const std::string&) {
  return std::nullopt;
}
std::optional<std::string> readBlob(Server&, const std::string&) { return std::nullopt; }
Error createObjectsSchema(Store&) { return {}; }
void registerObjects(Server&) {}

}  // namespace quillo::emulator
