/*
 * Turns Markdown into an HTML page in one pass over its lines. Text lines gather in a paragraph
 * until a blank line, heading, fence or the end writes it out; lines inside a fence are copied
 * without looking for headings.
 */
#include "emulator/serve/markdown.h"

#include <fmt/format.h>

#include "base/html.h"

namespace quillo::emulator {

std::string markdownPage(const std::string& title, const std::string& md) {
  std::string body, para;
  bool fence = false;
  auto flush = [&] {
    if (!para.empty()) body += "<p>" + base::htmlEscape(para) + "</p>\n";
    para.clear();
  };
  size_t pos = 0;
  // The position ends one past the size, so a last line without a newline is still read: "a\nb"
  // goes 0, 2, 4 and stops.
  while (pos <= md.size()) {
    size_t nl = md.find('\n', pos);
    std::string line = md.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? md.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("```")) {
      flush();
      body += fence ? "</code></pre>\n" : "<pre><code>";
      fence = !fence;
      continue;
    }
    if (fence) {
      body += base::htmlEscape(line) + "\n";
      continue;
    }
    // Counting stops at six, so with seven hashes the next character is a hash, not a space, and
    // the line stays text.
    size_t level = 0;
    while (level < line.size() && level < 6 && line[level] == '#') ++level;
    if (level > 0 && level < line.size() && line[level] == ' ') {
      flush();
      body += fmt::format("<h{0}>{1}</h{0}>\n", level, base::htmlEscape(line.substr(level + 1)));
    } else if (line.find_first_not_of(" \t") == std::string::npos) {
      flush();
    } else {
      para += (para.empty() ? "" : " ") + line;
    }
  }
  flush();
  // A fence left open at the end is closed here, so the page's closing tags don't land inside it.
  if (fence) body += "</code></pre>\n";
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + base::htmlEscape(title) +
         "</title></head>\n<body>\n" + body + "</body></html>\n";
}

}  // namespace quillo::emulator
