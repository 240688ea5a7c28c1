// Memory the pack pipeline freed goes back to the system while the uploads still run. The
// compression workers use a few hundred MiB between them; the allocator keeps what they free
// for later use, and the process would otherwise give it back page by page at its exit, after
// the deploy has finished.
#pragma once

namespace quillo::sitepack {

// Returns the allocator's free memory to the system; takes a while for a large heap, so it is
// called where nobody waits for it.
void returnFreeMemory();

}  // namespace quillo::sitepack
