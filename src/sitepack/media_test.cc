/*
 * Pins the extension lookup and the compressibility test by tables of inputs and exact results,
 * including the fallback type and near misses that must be refused.
 */
#include "sitepack/media.h"

#include <gtest/gtest.h>

namespace quillo::sitepack {
namespace {

// Three rows reach the fallback by different ways: README.md has an extension the table lacks,
// Makefile has no dot, and v1.2/LICENSE has its dot in the folder name.
TEST(Media, TypesByLowerCasedExtensionOfTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"STYLE.CSS", "text/css; charset=utf-8"},
      {"app.mjs", "text/javascript; charset=utf-8"},
      {"site.webmanifest", "application/manifest+json"},
      {"m.wasm", "application/wasm"},
      {"a.png", "image/png"},
      {"README.md", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {"v1.2/LICENSE", "application/octet-stream"},
      {"archive.tar.gz", "application/gzip"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ContentTypeFor(path), want) << path;
}

// The manifest and RDF rows pass by their suffix alone. The last three rows fail over a capital
// letter, a leading space and a space before the semicolon.
TEST(Media, CompressibleTypes) {
  const std::pair<const char*, bool> cases[] = {
      {"text/html; charset=utf-8", true},
      {"text/plain", true},
      {"application/manifest+json", true},
      {"application/rdf+xml", true},
      {"image/svg+xml", true},
      {"application/wasm", true},
      {"application/javascript", true},
      {"application/json", true},
      {"application/xml", true},
      {"image/png", false},
      {"application/octet-stream", false},
      {"Text/HTML", false},
      {" text/html", false},
      {"application/json ; x", false},
  };
  for (const auto& [type, want] : cases) EXPECT_EQ(Compressible(type), want) << type;
}

}  // namespace
}  // namespace quillo::sitepack
