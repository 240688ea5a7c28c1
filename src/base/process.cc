/*
 * Starts programs with posix_spawnp and moves their standard streams through pipes. runProcess
 * spawns the child on three pipes, closes the child's ends here and serves input, output and
 * errors from one poll loop, so that neither side stays stuck on a full pipe. After the loop it
 * collects the exit status. startDetached shares spawn and SpawnSetup, but leaves the wait to a
 * detached thread.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quillo::base {
namespace {

// Closes a descriptor once, on every path out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The source gives up its descriptor, as its destructor would otherwise close the one just taken
  // over; makePipe assigns from temporaries and depends on this.
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe*> makePipe(Pipe& p) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program, while the dup2
  // copies on 0 to 2 survive. A child that inherited the write end of its own input would never
  // see that input end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return fail(Error::other(std::string("pipe: ") + std::strerror(errno)));
  }
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return &p;
}

// posix_spawn's objects, destroyed on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

Result<pid_t> spawn(const std::vector<std::string>& argv, SpawnSetup& setup) {
  if (argv.empty() || argv[0].empty()) return fail(Error::other("no program to start"));
  // The pointers lead into argv's strings, so argv must stay unchanged until posix_spawnp returns;
  // the list ends with a null pointer.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so the message is made from rc and not from
  // errno.
  int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) {
    return fail(Error::other("couldn't start " + argv[0] + ": " + std::strerror(rc)));
  }
  return pid;
}

int waitStatus(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit with 3 gives 3; a child ended by a signal gives -1, as does a failed wait.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const RunOptions& opts) {
  Pipe in, out, err;
  for (Pipe* p : {&in, &out, &err}) {
    if (auto r = makePipe(*p); !r) return fail(r.error());
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, opts.cwd.c_str());
  auto pid = spawn(argv, setup);
  if (!pid) return fail(pid.error());
  // While this process held a write end of out or err, reading would never reach the end and the
  // loop below would not finish.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  std::string input = opts.input.value_or("");
  size_t written = 0;
  // Without input the child sees the end at once. Otherwise writes must not block: poll reports
  // room for some bytes, not for the whole rest, and a blocked write would stop the draining of
  // the child's output.
  if (input.empty())
    in.write.reset();
  else
    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);

  // A child that stops reading its input must not end this process with SIGPIPE: the signal is
  // held back in this thread while feeding, and a pending one is taken away afterwards.
  sigset_t pipeSet, oldMask;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);

  ProcessResult result;
  std::array<char, 65536> buf{};
  // A closed Fd gives -1, which poll skips, so each finished stream drops out and the loop ends
  // once all three are closed.
  while (out.read.get() >= 0 || err.read.get() >= 0 || in.write.get() >= 0) {
    std::array<pollfd, 3> fds{};
    fds[0] = {out.read.get(), POLLIN, 0};
    fds[1] = {err.read.get(), POLLIN, 0};
    fds[2] = {in.write.get(), POLLOUT, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? out.read : err.read).reset();
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing after the last byte tells the child that its input has ended. A write error such
      // as EPIPE drops the rest of the input, but output is still collected.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        in.write.reset();
      }
    }
  }
  in.write.reset();
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) == 1) {
    timespec zero{0, 0};
    (void)sigtimedwait(&pipeSet, nullptr, &zero);
  }
  // Unblocking comes last, since a SIGPIPE still pending would be delivered at this point.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  result.status = waitStatus(*pid);
  return result;
}

Error startDetached(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn(argv, setup);
  if (!pid) return pid.error();
  // The thread gets its own copy of the process id, because this function returns first; its wait
  // keeps the ended child from staying a zombie.
  std::thread([p = *pid] { (void)waitStatus(p); }).detach();
  return Error();
}

}  // namespace quillo::base
