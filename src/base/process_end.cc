/*
 * Flushes by hand because _Exit runs no destructors or exit handlers that would do it.
 */
#include "base/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillo::base {

int endProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifndef QUILLO_SANITIZED
  std::_Exit(status);
#else
  return status;
#endif
}

}  // namespace quillo::base
