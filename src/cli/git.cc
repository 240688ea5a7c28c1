/*
 * Reads a folder's last commit, branch and dirty state by running the git program. runGit starts
 * git as a child process and collects its standard output and exit status; readGit calls it three
 * times for the first folder whose log succeeds. message and ref then turn the result into text.
 */
#include "cli/git.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/strings.h"

extern char** environ;

namespace quillo::cli {

std::string gitInfo::message() const {
  std::string m = Subject;
  if (!Branch.empty()) m += " (" + Branch + ")";
  if (Dirty) m += " [uncommitted changes]";
  return m;
}

std::string gitInfo::ref() const { return Dirty ? Commit + "+dirty" : Commit; }

gitRun runGit(const std::string& folder, const std::vector<std::string>& args) {
  gitRun r;
  std::vector<std::string> words{"git", "-C", folder};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into words, so words must not change once argv is built; posix_spawnp needs
  // the closing null.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end has to go before the read loop, or read would never report end of
  // input.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return r;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(pipefd[0]);
  // The output is drained first: git could block on a full pipe if it were waited for earlier.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return r;
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = std::string(base::trimSpace(out));
  return r;
}

std::optional<gitInfo> readGit(const std::vector<std::string>& folders) {
  for (const auto& dir : folders) {
    gitRun log = runGit(dir, {"log", "-1", "--format=%H%x00%s"});
    if (log.status != 0) continue;
    gitInfo g;
    // The format's %x00 puts a zero byte between hash and subject: "ab12", zero, "Fix" gives
    // Commit "ab12" and Subject "Fix".
    auto zero = log.out.find('\0');
    if (zero == std::string::npos) {
      g.Commit = log.out;
    } else {
      g.Commit = log.out.substr(0, zero);
      g.Subject = log.out.substr(zero + 1);
    }
    gitRun branch = runGit(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
    // git prints HEAD when no branch is checked out, so Branch stays empty then.
    if (branch.status == 0 && branch.out != "HEAD") g.Branch = branch.out;
    gitRun status = runGit(dir, {"status", "--porcelain"});
    g.Dirty = status.status == 0 && !status.out.empty();
    return g;
  }
  return std::nullopt;
}

}  // namespace quillo::cli
