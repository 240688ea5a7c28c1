// The word lists behind the site-name and file-kind checks. They are kept as plain,
// line-oriented texts built into the program and parsed once, on first use, into sets and
// lists; after that they are read-only and safe to use from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::sitepolicy {

// The lines of a list text: each trimmed of white space, empty lines and lines beginning with
// "#" left out, the order kept.
std::vector<std::string> lines(std::string_view text);

// The parsed lists.
struct Lists {
  std::set<std::string, std::less<>> reserved;    // names that belong to the service
  std::vector<std::string> strong;                // brands refused anywhere inside a name
  std::set<std::string, std::less<>> weak;        // brands that are also ordinary words
  std::vector<std::string> ordinary;              // ordinary words that contain a strong brand
  std::vector<std::string> fillers;               // words removed around a brand, in order
  std::set<std::string, std::less<>> extensions;  // refused file extensions, lower case
};

// The lists, parsed on the first call.
const Lists& lists();

}  // namespace quillo::sitepolicy
