#include "sitepack/memory_return.h"

#include <cstddef>  // defines __GLIBC__ on glibc, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillo::sitepack {

void returnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void returnFreesAtOnce(bool on) {
#if defined(__GLIBC__)
  // malloc_trim leaves the end of the threads' heaps alone: only a free there gives it back,
  // when more than this threshold lies unused. The allocator raises the threshold by itself as
  // large blocks come and go, to 64 MiB at most.
  ::mallopt(M_TRIM_THRESHOLD, on ? 1 << 20 : 64 << 20);
#else
  (void)on;
#endif
}

}  // namespace quillo::sitepack
