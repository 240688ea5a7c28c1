// How the program ends: without exit handlers and destructors, which have nothing left to do
// for a command that has finished, and which would free one by one what the process returns at
// once (the many thousand file records of a deploy). A build with sanitizers ends by the normal
// way out instead, so that its leak check still sees every allocation.
#pragma once

namespace quillo::base {

// Flushes standard output and error (C++ streams and C stdio) and ends the process with
// `status`; in a sanitizer build it returns `status` instead, for main to return.
int endProcess(int status);

}  // namespace quillo::base
