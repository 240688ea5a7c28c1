// The command-line client object. One `cli` lives for the whole process; every command works
// on it by pointer. It holds the service's base addresses, the credential in use and the lock
// that guards it, the tenant the command acts in, the shared HTTP client and the output streams.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "auth/creds.h"
#include "base/error.h"
#include "base/json.h"
#include "cli/environment.h"
#include "net/http.h"

namespace quillo::cli {

// Decodes a successful answer's body into the caller's record; empty when the caller reads none.
using Decoder = std::function<Error(std::string_view body)>;

// A decoder that fills `rec` leniently (base::decodeJSON).
template <class T>
Decoder into(T& rec) {
  return [&rec](std::string_view body) { return base::decodeJSON(body, rec); };
}

// When freshen renews the stored sign-in: only when it is due, or at once (after a 401).
enum class Renew { ifDue, now };

class cli {
 public:
  std::string api;     // REST API base; request paths are appended to it
  std::string auth;    // sign-in server base (an OpenID Connect realm)
  std::string web;     // web app base
  std::string token;   // the bearer token in use; guarded by mu
  std::string tenant;  // the organization the command acts in; empty for the personal space
  net::Client hc;
  std::ostream* out = nullptr;
  std::ostream* errw = nullptr;
  int outFd = -1;  // descriptors behind out and errw, or -1 when they are not the process's own
  int errFd = -1;
  std::istream* in = nullptr;  // a line reader on standard input, only when it is a terminal
  std::string exe;             // override of the program's own path; empty in normal runs
  std::string cacheDir;        // override of the per-user cache folder; empty in normal runs
  environment env;             // read once at the start of the run
  bool verbose = false;
  bool viaKey = false;                // token came from the environment
  std::shared_ptr<auth::creds> cred;  // the stored sign-in, when no key is used; guarded by mu
  std::mutex mu;
  bool abandoned = false;  // the command left work running on another thread (mcp, interrupted)
  // What a command is done with but holds in many thousands of allocations (a deploy's file
  // records): kept with the cli, which the process ends without destroying (runMain), instead of
  // freed one by one while the user waits.
  std::vector<std::shared_ptr<void>> kept;
  template <class T>
  void keep(T&& value) {
    kept.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
  }

  // Runs one command line (the words after the program name).
  Error run(std::vector<std::string> words);

  // ---- transport to the REST API ----
  // Sends one request to api + path, adding the tenant, the token and the client header, with
  // one renewal and retry after a 401. `body` is null for none.
  Error json(std::string_view method, std::string path, const base::JsonMap* body,
             const Decoder& answer);
  // A request with neither body nor tenant (the tenant list).
  Error do2(std::string_view method, std::string_view path, const Decoder& answer);
  // Sends a prepared request with the headers and the 401 rule, and decodes the answer.
  Error do_(net::Request req, const Decoder& answer);
  // The tenant ID of the organization named by slug or ID.
  Result<std::string> resolveOrg(std::string_view name);
  // The release downloads base, without trailing "/".
  std::string getURL() const;

  // ---- self-update ----
  // The version-check cache: update.json in cacheDir when set, else in the user cache folder's
  // "quillo"; empty when there is no cache folder.
  std::filesystem::path cacheFile() const;
  // The running program's path (exe when set), symbolic links resolved.
  Result<std::string> executable() const;
  // Downloads `version`'s build for this machine, checks it against the release's SHA256SUMS
  // and puts it in place of `exePath`. On failure the program at `exePath` is as it was.
  Error replace(const std::string& exePath, const std::string& version);

  // ---- credentials ----
  Error loadAuth();
  std::string bearer();
  // Renews the stored sign-in when it is due (or at once); keys are never renewed. With `refused`
  // (the token a 401 answered), a token that changed meanwhile was renewed by another request
  // already, and nothing is done.
  Error freshen(Renew when, std::string_view refused = {});
  Error saveToken(const auth::tokenResp& t);
  // Posts a form to the sign-in server (no credentials, no client header) and decodes the JSON
  // reply with `answer`. A decoding error counts only with a 2xx status; a 400 is success (the
  // caller reads the server's "error"); any other status is "auth <path>: <status>".
  Error form(std::string_view path, const std::map<std::string, std::string>& fields,
             const Decoder& answer);
  template <class T>
  Error form(std::string_view path, const std::map<std::string, std::string>& fields, T& answer) {
    return form(path, fields, into(answer));
  }

  // Asks on the terminal (`in`): prints the label, " [default]" when there is one, and ": ",
  // then reads one line. An empty answer gives the default; the end of input with no default
  // is the error "input ended".
  Result<std::string> ask(std::string_view label, std::string_view def);

  // ---- commands owned by the entry ----
  Error sitesLs();
  Error sitesCreate(const std::string& name);
  Error activate(const std::string& site, const std::string& deployID);

  // ---- commands with files of their own; each receives the words after its command words ----
  Error login(std::vector<std::string> args);
  Error whoami(std::vector<std::string> args);
  Error update(std::vector<std::string> args);
  Error deploy(std::vector<std::string> args);
  Error plan(std::vector<std::string> args);
  Error apply(std::vector<std::string> args);
  Error pull(std::vector<std::string> args);
  Error init(std::vector<std::string> args);
  Error settingsCmd(std::vector<std::string> args);
  Error domainsCmd(std::vector<std::string> args);
  Error mountsCmd(std::vector<std::string> args);
  Error accessSet(std::vector<std::string> args);
  Error accessPolicyCmd(std::vector<std::string> args);
  Error mcpServe(std::vector<std::string> args);
};

// The process entry: builds the cli from the environment, runs the command line, reports a
// failure. Returns the exit status.
int runMain(int argc, char** argv);

// The deploy core's and the MCP tool set's one way to the service: exactly `json` of the held
// cli, with the answer as a JSON value.
class rest : public api::API {
 public:
  explicit rest(cli* c) : c_(c) {}
  Error JSON(std::string_view method, std::string path, const base::JsonMap* body,
             base::Json* answer) override;

 private:
  cli* c_;
};

// Takes the organization options out of the words: (remaining words, organization name).
std::pair<std::vector<std::string>, std::string> stripOrg(const std::vector<std::string>& words);

// True for a development build: a build environment is set, or the version is not x.y.z.
bool isDev();

// The version line: "quillo " and the version.
std::string versionLine();

}  // namespace quillo::cli
