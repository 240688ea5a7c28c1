// The program's usage text, one constant laid out in two columns.
#pragma once

#include <string>

namespace quillo::cli {

// Begins with "usage: quillo <command>" and ends with a line feed.
const std::string& usageText();

}  // namespace quillo::cli
