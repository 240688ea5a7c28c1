// The emulator's one HTTP server on 127.0.0.1: every peer of the client (REST API at the root,
// sign-in server under /auth/realms/quillo, web app pages, the test control surface under
// /_control when switched on) is a set of routes on it. Each concern's routes file offers a
// `registerXxx(Server&)` and `start` calls them all, so a new concern adds one line there.
//
// Every route goes through `Server`'s own registration, which logs the request and applies an
// injected fault before the handler runs; the control surface is exempt from both.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "faults.h"
#include "store.h"

namespace quillo::emulator {

struct Config {
  int port = 0;                // 0 picks a free port
  std::string dataDir = ".quillo-emulator";
  bool control = false;        // the test control surface under /_control
  int64_t accessTtl = 3600;    // seconds an issued access token lives
};

// The realm path of the sign-in server.
inline constexpr const char* kRealm = "/auth/realms/quillo";

class Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  Server(Config cfg, std::unique_ptr<Store> store, std::string secret);

  // Routes: `pattern` is a regular expression matched against the whole decoded path.
  void get(const std::string& pattern, Handler h);
  void post(const std::string& pattern, Handler h);
  void put(const std::string& pattern, Handler h);
  void patch(const std::string& pattern, Handler h);
  void del(const std::string& pattern, Handler h);

  // Binds 127.0.0.1 on the configured port; on success the port and `base` are known.
  Error bind();
  // Serves until stop(); returns when the listener has closed.
  void run();
  // May be called from any thread.
  void stop();

  const Config& config() const { return cfg_; }
  Store& store() { return *store_; }
  const std::string& secret() const { return secret_; }
  // "http://127.0.0.1:PORT", once bound.
  const std::string& base() const { return base_; }
  // The sign-in realm's address: base() + kRealm.
  std::string realm() const { return base_ + kRealm; }
  Faults& faults() { return faults_; }
  RequestLog& requests() { return log_; }
  // Seconds since the Unix epoch.
  static int64_t now();

 private:
  Handler wrap(Handler h);
  Config cfg_;
  std::unique_ptr<Store> store_;
  std::string secret_;
  std::string base_;
  httplib::Server http_;
  Faults faults_;
  RequestLog log_;
};

// Creates every concern's tables and registers every concern's routes.
Error setUp(Server& s);

// The concerns. Each creates its tables (when it has any) in its createXxxSchema and adds its
// routes in its registerXxx.
Error createAccountsSchema(Store& store);
Error createSitesSchema(Store& store);
Error createSettingsSchema(Store& store);  // saved serving settings of sites
Error createDeploysSchema(Store& store);
Error createSigninSchema(Store& store);  // pending browser and device sign-ins
Error createObjectsSchema(Store& store);
void registerTenants(Server& s);
void registerSites(Server& s);
void registerSettings(Server& s);
void registerDeploys(Server& s);  // plan, begin, finish, list, mounts, serving of deploys
Error createAccessSchema(Store& store);
void registerAccess(Server& s);
void registerObjects(Server& s);  // the pack uploads to pre-signed addresses
void registerSignin(Server& s);
void registerSigninFlows(Server& s);  // authorization, device authorization, their controls
void registerWebApp(Server& s);       // the sign-in confirmation and device code pages
void registerWeb(Server& s);
void registerControl(Server& s);
// Answers every request that no route took; registered last.
void registerFallback(Server& s);

}  // namespace quillo::emulator
