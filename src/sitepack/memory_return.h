// Memory the pack pipeline freed goes back to the system while the uploads still run. The
// compression workers use a few hundred MiB between them; the allocator keeps what they free
// for later use, and the process would otherwise give it back page by page at its exit, after
// the deploy has finished (about 7 MB a millisecond here).
#pragma once

namespace quillo::sitepack {

// Returns the allocator's free memory to the system; takes a while for a large heap, so it is
// called where nobody waits for it.
void returnFreeMemory();

// While on, memory freed at the end of a thread's heap goes back to the system at once rather
// than being kept for later use: for the end of a build, while the workers let go of theirs.
// Off keeps up to 64 MiB there, as the allocator does by itself after large blocks.
void returnFreesAtOnce(bool on);

}  // namespace quillo::sitepack
