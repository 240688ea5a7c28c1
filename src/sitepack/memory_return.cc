#include "sitepack/memory_return.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillo::sitepack {

void returnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace quillo::sitepack
