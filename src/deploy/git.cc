#include "deploy/git.h"

#include <optional>
#include <string_view>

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
  // The folder may come from someone else (an AI tool names it), and so may its repository
  // configuration. Nothing it names is started: no file-system monitor, no signature program,
  // no hooks (git status may write the index, which runs one), and no optional index writes.
  std::vector<std::string> argv{"git", "--no-optional-locks",
                                "-c",  "core.fsmonitor=false",
                                "-c",  "log.showSignature=false",
                                "-c",  "core.hooksPath=/dev/null",
                                "-C",  folder};
  argv.insert(argv.end(), args.begin(), args.end());
  gitRun r;
  auto done = base::runProcess(argv);
  if (!done) return r;
  r.status = done->status;
  r.out = std::string(base::trimSpace(done->out));
  return r;
}

namespace {

// Options that switch off every content filter the repository's configuration defines: git
// status runs a filter's program on files whose timestamps changed. Nullopt when a filter's
// name cannot be written as an option (it holds "=" or a line feed).
std::optional<std::vector<std::string>> filtersOff(const std::string& dir) {
  gitRun list = runGit(dir, {"config", "-z", "--get-regexp", "^filter\\."});
  std::vector<std::string> opts;
  if (list.status != 0) return opts;  // none defined (or no configuration to read)
  size_t start = 0;
  while (start < list.out.size()) {
    size_t end = list.out.find('\0', start);
    if (end == std::string::npos) end = list.out.size();
    std::string_view entry(list.out.data() + start, end - start);
    start = end + 1;
    std::string_view key = entry.substr(0, entry.find('\n'));
    // "filter.<name>.<variable>"; the name lies between the first and the last dot.
    size_t last = key.rfind('.');
    if (!key.starts_with("filter.") || last <= 7) continue;
    std::string name(key.substr(7, last - 7));
    if (name.find_first_of("=\n") != std::string::npos) return std::nullopt;
    for (const char* var : {"clean", "smudge", "process"}) {
      opts.emplace_back("-c");
      opts.emplace_back("filter." + name + "." + var + "=");
    }
    opts.emplace_back("-c");
    opts.emplace_back("filter." + name + ".required=false");
  }
  return opts;
}

}  // namespace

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
    // Submodules are compared by their commits only: their own work trees would be read by a
    // git run in each, under their own configuration.
    if (auto args = filtersOff(dir)) {
      args->insert(args->end(), {"status", "--porcelain", "--ignore-submodules=dirty"});
      gitRun status = runGit(dir, *args);
      g.Dirty = status.status == 0 && !status.out.empty();
    }
    return g;
  }
  return std::nullopt;
}

}  // namespace quillo::deploy
