// Short runs of work side by side on threads kept for the whole process.
//
// Starting a thread costs tens of microseconds on a loaded virtual machine, and a command makes
// several short runs of this kind one after the other (each file list in two passes, the end of
// the folder scan), so a plan of 18,000 files used to start some fifty threads. The pool starts
// its threads once, at the first run, and keeps them, waiting, until the process ends.
#pragma once

#include <cstddef>
#include <functional>

namespace quillo::base {

// The number of logical processors this process may run on (at least 1).
int processors();

// Calls fn(0) to fn(n - 1) side by side, on the caller's thread and on the pool's (one fewer
// than processors()), and returns when every call has returned. Runs of several callers may
// overlap: each call goes to the first free thread, and a caller takes the calls of its own run
// that no thread has taken yet, so a run always ends, also when started from within a call of
// another. fn must not throw.
void parallelFor(size_t n, const std::function<void(size_t)>& fn);

// Starts the pool's threads now, if they are not up yet, so that the first run does not wait
// for them: a caller that knows runs will follow does it while it waits for other work anyway.
void startPool();

}  // namespace quillo::base
