// The folder scan: a folder on disk becomes the sorted, hashed file list of a deploy, with the
// list of what was left out and why.
//
// The walk never follows a symbolic link and visits the entries of a folder in byte order of
// their names. Folders are read and files hashed in parallel, at most as many at once as the
// process may use logical processors, each file as soon as its folder is read; the outcome
// (records, skipped list, warnings, the first error) is exactly that of a walk on one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "sitepack/file.h"
#include "sitepack/stop.h"

namespace quillo::sitepack {

struct Scanned {
  std::vector<File> files;           // sorted by Path, byte-wise ascending; each path once
  std::vector<std::string> skipped;  // left-out files, and left-out folders with a trailing "/"
  int skippedCount = 0;              // regular files left out, those beneath left-out folders too
  Error refused;                     // the first refusal of the caller's path check, in path order
  // What the walk was made of: some thousands of allocations, which take a millisecond to free
  // on a big site. They go with the result, or with whatever the caller keeps until the end of
  // the process.
  std::shared_ptr<void> walk;
};

// Receives one warning line of a scan ("skipping symlink <path>").
using WarnFn = std::function<void(std::string_view line)>;
// A caller's check of every path of the file list. The scan runs it beside the hashing, once the
// walk is over, in path order, and keeps the first refusal in Scanned::refused.
//
// The callbacks run on the scan's threads, which (but for the caller's) have tables of
// descriptors of their own: a descriptor opened or closed there is not the process's.
using PathCheck = std::function<Error(std::string_view path)>;

// Scans `folder`. Fails with the system's words on a walk error (missing root, unreadable
// folder), with readIgnore's error for an ignore file that is there but cannot be used, with
// "refusing to deploy <folder>: it is your home folder, ..." when `folder` is $HOME, with
// "refusing to deploy <path>: it looks like a secret. Remove it, or list it in .quilloignore"
// for a file whose name looksSecret (ignore.h), with the first hashing error recorded, or
// with stopped() once `stop` says so (it is polled before each file is hashed). `warn`, `stop`
// and `check` may be empty.
Result<Scanned> Scan(const std::string& folder, const WarnFn& warn = {}, const StopFn& stop = {},
                     const PathCheck& check = {});

// One reason per skipped path, in order; a path ending in "/" is a folder. Reads the folder's
// ignore file afresh.
std::vector<std::string> SkipReasons(const std::string& folder,
                                     const std::vector<std::string>& skipped);

using base::processors;

}  // namespace quillo::sitepack
