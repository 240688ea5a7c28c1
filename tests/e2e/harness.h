// The end-to-end harness: starts the built quillo-emulator on a free loopback port with its own
// data folder and the test control surface, runs the built quillo program in a clean
// environment, and gives each test a fresh home folder.
//
// Failures of the harness itself (a program that won't start, a control call that is refused)
// are reported as gtest failures at the call; the calls then return empty values.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillo::e2e {

using Env = std::map<std::string, std::string>;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Emulator {
 public:
  enum class Control { on, off };
  // Starts the emulator with --port 0 --data <fresh folder>, --control unless `control` is off,
  // and `extraArgs`.
  explicit Emulator(std::vector<std::string> extraArgs = {}, Control control = Control::on);
  // Stops the emulator (SIGTERM, then SIGKILL after 5 s) and removes its data folder.
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // "http://127.0.0.1:PORT" of the current run.
  const std::string& base() const { return base_; }
  // "http://<label>.localhost:PORT/", where the emulator serves a site (or with a label of
  // "<key>--<site>", a preview).
  std::string siteURL(const std::string& label) const;
  int port() const { return port_; }
  const std::string& dataDir() const { return dataDir_; }
  // The key printed at start (the value of "export QUILLO_TOKEN=...").
  const std::string& defaultKey() const { return defaultKey_; }
  // The lines the current run printed at start, the first being the listening line.
  const std::vector<std::string>& startLines() const { return startLines_; }
  // Everything the emulator wrote to its error stream so far (all runs).
  std::string log() const;

  void stop();
  // Stops and starts again with the same data folder and arguments; the port may change.
  void restart();

  // One call to the control surface; expects status 200 and returns the JSON answer.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nlohmann::json::object());
  // {"userId","tenantId"}
  nlohmann::json createUser(const std::string& email, const std::string& name = "");
  // The organization's tenant ID.
  std::string createOrg(const std::string& slug, const std::vector<std::string>& members);
  // {"access_token","refresh_token","expires_in","refresh_expires_in","token_type"}
  nlohmann::json issueToken(const std::string& email, int64_t accessTtl = 3600,
                            int64_t refreshTtl = 2592000);
  // kind is "personal" or "service"; tenant is a slug (empty: the user's personal space).
  std::string createKey(const std::string& email, const std::string& kind = "personal",
                        const std::string& tenant = "");
  void revoke(const std::string& refreshToken);
  void revokeAll(const std::string& email);
  // A deploy of the site in the given state ("ready", "uploading", "failed"); its ID.
  std::string seedDeploy(const std::string& site, const std::string& state = "ready");
  // See the emulator's faults: {"method"?,"path","status"?,"body"?,"contentType"?,"delayMs"?,
  // "drop"?,"times"?}.
  void fault(const nlohmann::json& f);
  void clearFaults();
  // The requests received since the last clearRequests(), oldest first, each
  // {"method","path","query","headers":{lower-case name: value},"body"}.
  nlohmann::json requests();
  void clearRequests();

 private:
  void start();
  TempDir root_;
  std::string dataDir_, logFile_;
  std::vector<std::string> extraArgs_;
  Control controlSurface_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread drain_;
  std::string base_;
  int port_ = 0;
  std::string defaultKey_;
  std::vector<std::string> startLines_;
};

struct RunResult {
  int status;  // the exit status; -1 when the program could not run or a signal ended it
  std::string out, err;
  int signal = 0;  // the signal that ended the program; 0 when it exited (or never ran)
};

// Runs the built quillo with `args` in an environment of exactly `env` plus PATH, feeding
// `stdin_text` on standard input and capturing both output streams whole. `cwd` is the working
// folder (empty: the test's own). A run that takes longer than 60 s is killed and fails the test.
RunResult runQuillo(const Env& env, std::vector<std::string> args, std::string stdin_text = "",
                    const std::string& cwd = "");

// A program running in the background, for tests that signal it mid-run: the built quillo, or
// the program at `path`. Its environment is exactly `env` plus PATH (/usr/bin:/bin unless `env`
// names one), standard input is empty, and both output streams are collected in files of `dir`.
class Background {
 public:
  Background(const Env& env, std::vector<std::string> args, const std::string& dir,
             const std::string& cwd = "");
  Background(const std::string& path, const Env& env, std::vector<std::string> args,
             const std::string& dir, const std::string& cwd = "");
  // Ends the run with SIGKILL when it is still going.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  void signal(int sig) const;
  // True while the program runs.
  bool running();
  // Waits at most 60 s (then kills the program and fails the test) and tells how it ended.
  RunResult wait();

 private:
  pid_t pid_ = -1;
  std::string outFile_, errFile_;
  std::optional<int> waitStatus_;  // as waitpid gives it, once the program has ended
};

// Runs the program at `path` in the same way as runQuillo (which calls it with the built quillo).
RunResult runProgram(const std::string& path, const Env& env, std::vector<std::string> args,
                     std::string stdin_text = "", const std::string& cwd = "");

// Runs the built quillo on a pseudo-terminal, as a person at a terminal would: standard input,
// output and error are all the terminal, so `out` holds everything shown (with the echo of
// `typed`, which is typed in at the start) and `err` stays empty.
RunResult runQuilloTerminal(const Env& env, std::vector<std::string> args,
                            const std::string& typed = "", const std::string& cwd = "");

// True when the quillo program was built along with the tests.
bool haveQuillo();

// True when a Chromium browser is installed (/usr/bin/chromium or "chromium" on PATH).
bool haveChromium();

// One answer of a site as a visitor gets it; header names in lower case.
struct Page {
  int status = -1;  // -1 when no answer came
  std::string body;
  std::map<std::string, std::string> headers;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

// A GET (or `method`) of `url` ("http://<name>.localhost:PORT/path?query", as the emulator's
// records give site addresses), sent to 127.0.0.1:PORT with the address's host in the Host
// header, as a browser sends it; `headers` are added (a Host among them wins). Redirects are
// not followed.
Page visit(const std::string& url, const std::map<std::string, std::string>& headers = {},
           const std::string& method = "GET");

// A fresh home folder for one test: HOME, with XDG_CONFIG_HOME and XDG_CACHE_HOME inside it.
class Home {
 public:
  Home();
  const std::string& path() const { return dir_.path(); }
  std::string configDir() const { return path() + "/.config"; }
  std::string cacheDir() const { return path() + "/.cache"; }
  // HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, QUILLO_API, QUILLO_AUTH, QUILLO_WEB, QUILLO_GET
  // pointing at `emu`, and QUILLO_NO_UPDATE_CHECK=1.
  Env env(const Emulator& emu) const;

 private:
  TempDir dir_;
};

}  // namespace quillo::e2e
