// A small host of the tool set in its hosted setting, as a hosting service's own server would
// run it: the files of a deploy come inline in the calls, never from a folder. It reaches the
// service at QUILLO_API with the bearer token in QUILLO_TOKEN and serves MCP on standard input
// and output. The MCP client test drives it.
#include <cstdlib>
#include <iostream>
#include <string>

#include "api/api.h"
#include "base/json.h"
#include "mcp/stdio.h"
#include "mcptools/tools.h"
#include "net/http.h"

namespace {

using namespace quillo;

// JSON over HTTP with a fixed bearer token; a refusal keeps the service's own sentence.
class tokenAPI : public api::API {
 public:
  tokenAPI(std::string base, std::string token)
      : base_(std::move(base)), token_(std::move(token)) {}

  Error JSON(std::string_view method, std::string path, const base::JsonMap* body,
             base::Json* answer) override {
    net::Request req;
    req.method = std::string(method);
    req.url = base_ + path;
    req.headers.emplace_back("Authorization", "Bearer " + token_);
    if (body != nullptr) {
      req.body = base::encodeMap(*body);
      req.headers.emplace_back("Content-Type", "application/json");
    }
    auto resp = hc_.send(req);
    if (!resp) return resp.error();
    if (resp->status < 200 || resp->status > 299) {
      std::string msg = resp->statusText();
      if (auto j = base::parseJSON(resp->body); j && j->is_object()) {
        if (const base::Json* e = base::member(*j, "error"); e && e->is_object()) {
          if (const base::Json* m = base::member(*e, "message"); m && m->is_string()) {
            msg = m->get<std::string>();
          }
        }
      }
      return Error::http(HttpError{resp->status, msg, "", "", resp->body});
    }
    if (answer == nullptr || resp->body.empty()) return Error();
    auto parsed = base::parseJSON(resp->body);
    if (!parsed) return parsed.error();
    *answer = std::move(*parsed);
    return Error();
  }

 private:
  std::string base_, token_;
  net::Client hc_;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

int main() {
  tokenAPI service(env("QUILLO_API"), env("QUILLO_TOKEN"));
  mcptools::Options o;
  o.API = &service;
  o.Hosted = true;
  o.Version = "0.0.0-host";
  auto server = mcptools::New(std::move(o));
  Error e = mcp::serveStdio(*server);
  if (!e.ok()) {
    std::cerr << "quillo_mcp_host: " << e.text() << '\n';
    return 1;
  }
  return 0;
}
