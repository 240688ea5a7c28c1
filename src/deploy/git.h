// The folder's git checkout as a deploy sees it: the commit and its subject, the branch and
// whether there are uncommitted changes. Git is run as a child program ("git" on the search
// path) with its arguments, never through a shell; any failure only means "no git information".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillo::deploy {

struct gitInfo {
  std::string Commit;   // full hash of HEAD
  std::string Subject;  // its subject line
  std::string Branch;   // current branch; empty on a detached HEAD
  bool Dirty = false;   // uncommitted changes exist

  // Subject, " (branch)" when on a branch, " [uncommitted changes]" when dirty.
  std::string message() const;
  // Commit, then "+dirty" when dirty.
  std::string ref() const;
};

// The outcome of one git command: its exit status (-1 when it could not run or did not exit
// normally) and its standard output with white space trimmed at both ends.
struct gitRun {
  int status = -1;
  std::string out;
};

// Runs "git -C <folder> <args...>", with options that keep git from starting any program the
// repository's configuration names, and waits for it; its standard input is empty and its error
// output is dropped.
gitRun runGit(const std::string& folder, const std::vector<std::string>& args);

// The checkout of the first folder, in order, in which "git log -1" succeeds; nullopt when
// none does. The commands run one after another. A checkout whose content filters cannot be
// switched off is reported as clean rather than have git status run them.
std::optional<gitInfo> readGit(const std::vector<std::string>& folders);

}  // namespace quillo::deploy
