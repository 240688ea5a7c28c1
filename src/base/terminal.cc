/*
 * Decides from a descriptor's device type whether colour may be written, and wraps text in the
 * colour codes.
 */
#include "base/terminal.h"

#include <sys/stat.h>

namespace quillo::base {

bool isTerminal(int fd) {
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISCHR(st.st_mode)) return false;
  struct stat null {};
  if (stat("/dev/null", &null) != 0) return true;
  // Comparing device numbers rather than names recognises the null device through whatever path
  // the descriptor was opened.
  return st.st_rdev != null.st_rdev;
}

bool useColor(int fd, bool noColor, std::string_view term) {
  if (fd < 0 || noColor || term == "dumb") return false;
  return isTerminal(fd);
}

std::string paint(bool on, std::string_view code, std::string_view text) {
  if (!on) return std::string(text);
  std::string out = "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace quillo::base
