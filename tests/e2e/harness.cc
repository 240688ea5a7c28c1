#include "tests/e2e/harness.h"

#include <pty.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/http.h"

extern char** environ;

namespace quillo::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

#ifdef QUILLO_BIN
constexpr const char* kQuilloBin = QUILLO_BIN;
#else
constexpr const char* kQuilloBin = "";
#endif

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// The wait status of a child that could not be waited for.
constexpr int kUnknownEnding = -1;

// Waits up to `limit` for the child to end; its wait status (as waitpid gives it, or
// kUnknownEnding), or nothing when it is still running.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return st;
    if (r < 0 && errno != EINTR) return kUnknownEnding;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Records in `r` how the program ended, from its wait status.
void setEnding(RunResult& r, int waitStatus) {
  r.status = -1;
  r.signal = 0;
  if (waitStatus == kUnknownEnding) return;
  if (WIFEXITED(waitStatus)) r.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) r.signal = WTERMSIG(waitStatus);
}

// The built quillo's path; empty, and the test failed, when it was not built.
std::string builtQuillo() {
  if (kQuilloBin[0] == '\0') ADD_FAILURE() << "the quillo program was not built";
  return kQuilloBin;
}

}  // namespace

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillo-e2e-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Emulator::Emulator(std::vector<std::string> extraArgs, Control control)
    : extraArgs_(std::move(extraArgs)), controlSurface_(control) {
  dataDir_ = root_.path() + "/data";
  logFile_ = root_.path() + "/emulator.log";
  start();
}

Emulator::~Emulator() {
  stop();
}

void Emulator::start() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> words = {QUILLO_EMULATOR_BIN, "--port", "0", "--data", dataDir_};
  if (controlSurface_ == Control::on) words.emplace_back("--control");
  words.insert(words.end(), extraArgs_.begin(), extraArgs_.end());
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  auto argv = argvOf(words);
  int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    pid_ = -1;
    ADD_FAILURE() << "couldn't start " << argv[0] << ": " << std::strerror(rc);
    return;
  }
  out_ = pipeFds[0];

  // Read the start lines up to the key line; the server answers from the first line on.
  startLines_.clear();
  std::string buf;
  auto end = Clock::now() + std::chrono::seconds(10);
  bool haveKey = false;
  while (!haveKey && Clock::now() < end) {
    pollfd p{out_, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      startLines_.push_back(line);
      if (line.starts_with("export QUILLO_TOKEN=")) {
        defaultKey_ = line.substr(std::strlen("export QUILLO_TOKEN="));
        haveKey = true;
      }
    }
  }
  const std::string listening = "quillo-emulator listening on ";
  if (startLines_.empty() || !startLines_[0].starts_with(listening) || !haveKey) {
    ADD_FAILURE() << "the emulator did not start; its log:\n" << log();
    stop();
    return;
  }
  base_ = startLines_[0].substr(listening.size());
  port_ = std::atoi(base_.substr(base_.rfind(':') + 1).c_str());
  // Keep the pipe drained so that the emulator never blocks on a write.
  int fd = out_;
  drain_ = std::thread([fd] {
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
  });
}

void Emulator::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!waitFor(pid_, std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitFor(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
  }
  if (drain_.joinable()) drain_.join();
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
}

void Emulator::restart() {
  stop();
  start();
}

std::string Emulator::log() const {
  std::ifstream in(logFile_);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

nlohmann::json Emulator::control(const std::string& method, const std::string& path,
                                 const nlohmann::json& body) {
  httplib::Client c(base_);
  c.set_read_timeout(30, 0);
  std::string text = body.dump();
  httplib::Result r = method == "GET"      ? c.Get(path)
                      : method == "DELETE" ? c.Delete(path)
                      : method == "PUT"    ? c.Put(path, text, "application/json")
                                           : c.Post(path, text, "application/json");
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(r.error());
    return nullptr;
  }
  if (r->status != 200) {
    ADD_FAILURE() << method << " " << path << " " << text << ": " << r->status << " " << r->body;
    return nullptr;
  }
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  if (j.is_discarded()) ADD_FAILURE() << method << " " << path << ": not JSON: " << r->body;
  return j;
}

nlohmann::json Emulator::createUser(const std::string& email, const std::string& name) {
  nlohmann::json body = {{"email", email}};
  if (!name.empty()) body["name"] = name;
  return control("POST", "/_control/users", body);
}

std::string Emulator::createOrg(const std::string& slug, const std::vector<std::string>& members) {
  auto j = control("POST", "/_control/orgs", {{"slug", slug}, {"members", members}});
  return j.is_object() ? j.value("tenantId", "") : "";
}

nlohmann::json Emulator::issueToken(const std::string& email, int64_t accessTtl,
                                    int64_t refreshTtl) {
  return control("POST", "/_control/tokens",
                 {{"email", email}, {"accessTtl", accessTtl}, {"refreshTtl", refreshTtl}});
}

std::string Emulator::createKey(const std::string& email, const std::string& kind,
                                const std::string& tenant) {
  nlohmann::json body = {{"email", email}, {"kind", kind}};
  if (!tenant.empty()) body["tenant"] = tenant;
  auto j = control("POST", "/_control/keys", body);
  return j.is_object() ? j.value("key", "") : "";
}

void Emulator::revoke(const std::string& refreshToken) {
  control("POST", "/_control/revoke", {{"refresh_token", refreshToken}});
}

void Emulator::revokeAll(const std::string& email) {
  control("POST", "/_control/revoke", {{"email", email}});
}

std::string Emulator::seedDeploy(const std::string& site, const std::string& state) {
  auto j = control("POST", "/_control/deploys", {{"site", site}, {"state", state}});
  return j.is_object() ? j.value("deployId", "") : "";
}

void Emulator::fault(const nlohmann::json& f) {
  control("POST", "/_control/faults", f);
}
void Emulator::clearFaults() {
  control("DELETE", "/_control/faults");
}
nlohmann::json Emulator::requests() {
  return control("GET", "/_control/requests");
}
void Emulator::clearRequests() {
  control("DELETE", "/_control/requests");
}

bool haveQuillo() {
  return kQuilloBin[0] != '\0';
}

bool haveChromium() {
  if (::access("/usr/bin/chromium", X_OK) == 0) return true;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/chromium").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Emulator::siteURL(const std::string& label) const {
  return "http://" + label + ".localhost:" + std::to_string(port_) + "/";
}

Page visit(const std::string& url, const std::map<std::string, std::string>& headers,
           const std::string& method) {
  // libcurl takes every *.localhost name to the loopback address, as browsers do, and leaves
  // header values as they came (the HTTP library of the emulator decodes them).
  net::Client client;
  net::Request req;
  req.method = method;
  req.url = url;
  req.timeout = std::chrono::seconds(30);
  for (const auto& [k, v] : headers) req.headers.emplace_back(k, v);
  Page page;
  auto r = client.send(req);
  if (!r) return page;
  page.status = r->status;
  page.body = r->body;
  for (const auto& [k, v] : r->headers) {
    std::string name = k;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    page.headers.emplace(name, v);
  }
  return page;
}

RunResult runQuillo(const Env& env, std::vector<std::string> args, std::string stdin_text,
                    const std::string& cwd) {
  std::string path = builtQuillo();
  if (path.empty()) return RunResult{-1, "", ""};
  return runProgram(path, env, std::move(args), std::move(stdin_text), cwd);
}

namespace {

// The sanitizers' settings of the test's own environment, so that an instrumented program run
// in a clean environment still reports where the test run collects reports.
std::vector<std::string> sanitizerOptions(const Env& env) {
  std::vector<std::string> words;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && !env.contains(name)) words.push_back(std::string(name) + "=" + v);
  }
  return words;
}

// The environment of a program run by the harness: `env`, the sanitizers' settings, and PATH
// (`path` unless `env` names one).
std::vector<std::string> environmentOf(const Env& env, const std::string& path) {
  std::vector<std::string> words = sanitizerOptions(env);
  for (const auto& [k, v] : env) words.push_back(k + "=" + v);
  if (!env.contains("PATH")) words.push_back("PATH=" + path);
  return words;
}

}  // namespace

Background::Background(const Env& env, std::vector<std::string> args, const std::string& dir,
                       const std::string& cwd)
    : Background(builtQuillo(), env, std::move(args), dir, cwd) {}

Background::Background(const std::string& path, const Env& env, std::vector<std::string> args,
                       const std::string& dir, const std::string& cwd)
    : outFile_(dir + "/background.out"), errFile_(dir + "/background.err") {
  if (path.empty()) return;  // builtQuillo has failed the test
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> envWords = environmentOf(env, "/usr/bin:/bin");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // The signals the test sends take their default course, even when the test runner was started
  // with them ignored or blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t stopSignals, none;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &stopSignals);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  auto argv = argvOf(words);
  auto envp = argvOf(envWords);
  int rc = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "couldn't start " << path << ": " << std::strerror(rc);
    pid_ = -1;
  }
}

Background::~Background() {
  if (pid_ > 0 && !waitStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Background::signal(int sig) const {
  if (pid_ > 0 && !waitStatus_) ::kill(pid_, sig);
}

bool Background::running() {
  if (pid_ <= 0 || waitStatus_) return false;
  waitStatus_ = waitFor(pid_, std::chrono::milliseconds(0));
  return !waitStatus_;
}

RunResult Background::wait() {
  if (running()) waitStatus_ = waitFor(pid_, std::chrono::seconds(60));
  if (running()) {
    ADD_FAILURE() << "the program ran for more than 60 s; killed";
    ::kill(pid_, SIGKILL);
    waitStatus_ = waitFor(pid_, std::chrono::seconds(5));
  }
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
  };
  RunResult r{-1, slurp(outFile_), slurp(errFile_)};
  if (waitStatus_) setEnding(r, *waitStatus_);
  return r;
}

RunResult runProgram(const std::string& path, const Env& env, std::vector<std::string> args,
                     std::string stdin_text, const std::string& cwd) {
  RunResult result{-1, "", ""};
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  const char* searchPath = std::getenv("PATH");
  std::vector<std::string> envWords =
      environmentOf(env, searchPath != nullptr ? searchPath : "/usr/bin:/bin");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  auto argv = argvOf(words);
  auto envp = argvOf(envWords);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "couldn't run " << argv[0] << ": " << std::strerror(rc);
    return result;
  }

  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int inFd = in[1];
  size_t written = 0;
  if (stdin_text.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  auto end = Clock::now() + std::chrono::seconds(60);
  bool killed = false;
  while (outFd >= 0 || errFd >= 0) {
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == inFd) {
        ssize_t n = write(inFd, stdin_text.data() + written, stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) written = stdin_text.size();  // the reader went away
        if (written >= stdin_text.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char chunk[65536];
      ssize_t n = read(p.fd, chunk, sizeof chunk);
      std::string& dest = p.fd == outFd ? result.out : result.err;
      if (n > 0) {
        dest.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(p.fd);
        (p.fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  auto status = waitFor(pid, killed ? std::chrono::seconds(5) : std::chrono::seconds(60));
  if (!status) {
    kill(pid, SIGKILL);
    status = waitFor(pid, std::chrono::seconds(5));
    killed = true;
  }
  if (killed) {
    ADD_FAILURE() << path << " did not finish within 60 s; its error output:\n" << result.err;
    result.status = -1;
  } else if (status) {
    setEnding(result, *status);
  }
  return result;
}

Home::Home() {
  fs::create_directories(configDir());
  fs::create_directories(cacheDir());
}

Env Home::env(const Emulator& emu) const {
  return {
      {"HOME", path()},
      {"XDG_CONFIG_HOME", configDir()},
      {"XDG_CACHE_HOME", cacheDir()},
      {"QUILLO_API", emu.base()},
      {"QUILLO_AUTH", emu.base() + "/auth/realms/quillo"},
      {"QUILLO_WEB", emu.base()},
      {"QUILLO_GET", emu.base() + "/releases"},
      {"QUILLO_NO_UPDATE_CHECK", "1"},
  };
}

}  // namespace quillo::e2e

namespace quillo::e2e {

RunResult runQuilloTerminal(const Env& env, std::vector<std::string> args, const std::string& typed,
                            const std::string& cwd) {
  RunResult result{-1, "", ""};
  std::string path = builtQuillo();
  if (path.empty()) return result;
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> envWords = environmentOf(env, "/usr/bin:/bin");
  if (!env.contains("TERM")) envWords.emplace_back("TERM=xterm");
  auto argv = argvOf(words);
  auto envp = argvOf(envWords);

  int master = -1;
  struct winsize ws {};
  ws.ws_col = 120;
  ws.ws_row = 40;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (!typed.empty() && write(master, typed.data(), typed.size()) < 0) {
    ADD_FAILURE() << "write to terminal: " << std::strerror(errno);
  }
  auto end = Clock::now() + std::chrono::seconds(60);
  char buf[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "quillo on a terminal ran longer than 60 s";
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) setEnding(result, status);
  return result;
}

}  // namespace quillo::e2e
