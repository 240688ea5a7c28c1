// Starting child programs directly, never through a shell: the program and each argument are
// passed as they are, so no character in them can change what runs. A child either runs to its
// end with its output captured, or is left running while a background thread waits for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace quillo::base {

struct ProcessResult {
  int status = 0;  // the exit status; -1 when a signal ended the program
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;                   // the child's working folder; empty: this process's own
  std::optional<std::string> input;  // fed to standard input; none: standard input is empty
};

// Runs argv[0] (looked up in PATH when it holds no "/") with the rest of argv as its arguments,
// waits for it and returns its status and both output streams whole. Fails only when the
// program could not be started.
Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Starts argv[0] like runProcess, with its standard streams on /dev/null, and returns at once;
// a background thread waits for the program to end and drops its status. Fails only when the
// program could not be started.
Error startDetached(const std::vector<std::string>& argv);

}  // namespace quillo::base
