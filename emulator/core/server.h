// The emulator's one HTTP server on 127.0.0.1: every peer of the client (REST API at the root,
// sign-in server under /auth/realms/quillo, web app pages, the test control surface under
// /_control when switched on) is a set of routes on it, registered by the route files that
// routes/routes.h lists.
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
#include "emulator/core/blob_index.h"
#include "emulator/core/deadline_server.h"
#include "emulator/core/faults.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

struct Config {
  int port = 0;  // 0 picks a free port
  std::string dataDir = ".quillo-emulator";
  bool control = false;      // the test control surface under /_control
  int64_t accessTtl = 3600;  // seconds an issued access token lives
  std::string releasesDir;   // the release downloads; empty: "releases" in dataDir
  // Seconds a custom domain spends in each of verifying, verified and certificate pending
  // before it is live, unless the control surface sets its status.
  int64_t domainStep = 60;
  std::string ingressIP;  // the address offered for A records of bare domains; empty: none
  // Seconds a client has for a request's headers, and for its body before the body must keep
  // coming at Server::kMinBodyRate (see deadline_server.h).
  int64_t requestDeadline = 30;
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

  // Takes requests before any route sees them, for the deployed sites that are told apart by
  // their Host header: `h` answers a request and returns true, or returns false to leave it to
  // the routes. A request it answers is logged like a route's; no fault applies to it.
  using HostHandler = std::function<bool(const httplib::Request&, httplib::Response&)>;
  void hosts(HostHandler h);

  // Request bodies are bounded before they are read: an API request with a body must name a
  // caller (401 otherwise, the body unread) and hold at most kMaxAPIBody bytes (413), a pack at
  // most kMaxUploadBody, anything else kMaxOtherBody. A client that sends or reads nothing for
  // kIdleSeconds loses its connection, and so does one that sends its request more slowly than
  // the deadlines allow (Config::requestDeadline, kMinBodyRate), so slow clients cannot hold
  // every worker.
  static constexpr int64_t kMaxAPIBody = int64_t{32} << 20;  // 20,000 files, 1,024-character paths
  static constexpr int64_t kMaxUploadBody = (int64_t{128} << 20) + (int64_t{4} << 20);
  static constexpr int64_t kMaxOtherBody = int64_t{1} << 20;
  static constexpr int kIdleSeconds = 5;
  static constexpr int64_t kMinBodyRate = int64_t{64} << 10;  // bytes a second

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
  // The contents the object store holds.
  BlobIndex& blobs() { return blobs_; }
  // Seconds since the Unix epoch.
  static int64_t now();

 private:
  Handler wrap(Handler h);
  // Answers a request whose body may not be read, and returns true; false lets it go on.
  bool refuseBody(const httplib::Request& req, httplib::Response& res);
  Config cfg_;
  HostHandler hosts_;
  std::unique_ptr<Store> store_;
  std::string secret_;
  std::string base_;
  DeadlineServer http_;
  Faults faults_;
  RequestLog log_;
  BlobIndex blobs_;
};

}  // namespace quillo::emulator
