#include "deploy/git.h"

#include "base/process.h"
#include "base/strings.h"

namespace quillo::deploy {

std::string gitInfo::message() const {
  std::string m = Subject;
  if (!Branch.empty()) m += " (" + Branch + ")";
  if (Dirty) m += " [uncommitted changes]";
  return m;
}

std::string gitInfo::ref() const {
  return Dirty ? Commit + "+dirty" : Commit;
}

gitRun runGit(const std::string& folder, const std::vector<std::string>& args) {
  // The folder may come from someone else (an AI tool names it): a file-system monitor set in
  // its repository configuration would start a program of theirs, so none is used.
  std::vector<std::string> argv{"git", "-c", "core.fsmonitor=false", "-C", folder};
  argv.insert(argv.end(), args.begin(), args.end());
  gitRun r;
  auto done = base::runProcess(argv);
  if (!done) return r;
  r.status = done->status;
  r.out = std::string(base::trimSpace(done->out));
  return r;
}

std::optional<gitInfo> readGit(const std::vector<std::string>& folders) {
  for (const auto& dir : folders) {
    gitRun log = runGit(dir, {"log", "-1", "--format=%H%x00%s"});
    if (log.status != 0) continue;
    gitInfo g;
    auto zero = log.out.find('\0');
    if (zero == std::string::npos) {
      g.Commit = log.out;
    } else {
      g.Commit = log.out.substr(0, zero);
      g.Subject = log.out.substr(zero + 1);
    }
    gitRun branch = runGit(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (branch.status == 0 && branch.out != "HEAD") g.Branch = branch.out;
    gitRun status = runGit(dir, {"status", "--porcelain"});
    g.Dirty = status.status == 0 && !status.out.empty();
    return g;
  }
  return std::nullopt;
}

}  // namespace quillo::deploy
