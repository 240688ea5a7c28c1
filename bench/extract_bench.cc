// Unpacks a zip with the client's own extractZip, as pull does, and prints the wall-clock
// seconds it took. bench/pull sets it against unzip on the same archive.
#include <chrono>
#include <cstdio>

#include "cli/extract_zip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quillo-bench-extract ARCHIVE.zip FOLDER\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto n = quillo::cli::extractZip(argv[1], argv[2]);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!n) {
    std::fprintf(stderr, "%s\n", n.error().text().c_str());
    return 1;
  }
  std::printf("%d files in %.3f s\n", *n, secs);
  return 0;
}
