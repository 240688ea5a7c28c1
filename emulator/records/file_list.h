// The body of a plan or begin request read in one pass: its "files" list goes straight into
// records, everything else into the JSON tree the handler reads. A list of 20,000 files as a tree
// costs many times its reading; the records and the first fault found are those that
// filesFromJSON finds in the tree (same members, same order of checks, the last of repeated
// members winning as in the tree).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/records/deploys.h"

namespace quillo::emulator {

class FileListReader {
 public:
  // A BodyParser (core/auth.h): parses `text` into `tree`, leaving out a "files" member that is a
  // list; false when the text is not JSON.
  bool parse(std::string_view text, nlohmann::json& tree);
  // The request's file list, as filesFromJSON would read it from the whole tree; once.
  std::optional<std::vector<DeployFile>> files(const nlohmann::json& tree, std::string& why);

 private:
  friend class FileListSax;
  bool taken_ = false;  // the last "files" member was a list, read here
  std::vector<DeployFile> files_;
  bool failed_ = false;  // an entry failed its checks, for `why_`; files_ holds those before it
  std::string why_;
};

}  // namespace quillo::emulator
