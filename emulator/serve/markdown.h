// Markdown files of a site shown as pages when its settings render Markdown: a plain rendering
// of headings, fenced code and paragraphs, every text escaped. Pure and thread-safe.
#pragma once

#include <string>

namespace quillo::emulator {

// A whole HTML page titled `title` with the rendering of `md`.
std::string markdownPage(const std::string& title, const std::string& md);

}  // namespace quillo::emulator
