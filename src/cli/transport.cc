// The one way to the REST API: json builds the request, do_ sends it with the headers and the
// 401 rule and decodes the answer.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/settings.h"
#include "base/urlesc.h"
#include "cli/cli.h"
#include "cli/errors.h"
#include "clivers/clivers.h"

namespace quillo::cli {
namespace {

constexpr size_t kMaxAnswer = 8 << 20;
constexpr std::string_view kKeyRefused =
    "QUILLO_TOKEN was refused (expired or revoked). Make a new key in site Settings → Deploy from "
    "CI.";
constexpr std::string_view kExpired = "Your quillo sign-in has expired. Run: quillo login";

// A body with members given as text (a deploy's file list, megabytes long) is read out of its
// pieces as it goes out, instead of being copied into one string first.
std::shared_ptr<net::BodySource> piecesSource(base::MapPieces pieces) {
  struct position {
    base::MapPieces p;
    size_t piece = 0, at = 0;  // the piece being sent, and how far
  };
  auto pos = std::make_shared<position>(position{std::move(pieces)});
  auto src = std::make_shared<net::BodySource>();
  src->length = static_cast<int64_t>(pos->p.size());
  src->read = [pos](char* buf, size_t n) -> Result<size_t> {
    size_t done = 0;
    while (done < n && pos->piece < pos->p.count()) {
      const std::string& cur = pos->p.piece(pos->piece);
      size_t take = std::min(n - done, cur.size() - pos->at);
      std::memcpy(buf + done, cur.data() + pos->at, take);
      done += take;
      pos->at += take;
      if (pos->at == cur.size()) {
        pos->piece += 1;
        pos->at = 0;
      }
    }
    return done;
  };
  src->rewind = [pos] {
    pos->piece = 0;
    pos->at = 0;
    return Error();
  };
  return src;
}

// The path of an address, without scheme, host and query.
std::string urlPath(std::string_view url) {
  auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  rest = rest.substr(slash);
  auto q = rest.find_first_of("?#");
  return std::string(q == std::string_view::npos ? rest : rest.substr(0, q));
}

}  // namespace

Error cli::json(std::string_view method, std::string path, const base::JsonMap* body,
                const Decoder& answer) {
  base::JsonMap withTenant;
  if (!tenant.empty()) {
    if (body != nullptr) {
      withTenant = *body;
      withTenant.emplace("tenantId", tenant);  // a caller's own "tenantId" wins
      body = &withTenant;
    } else if (method == "GET" || method == "DELETE") {
      path += path.find('?') == std::string::npos ? "?" : "&";
      path += "tenant_id=" + base::queryEscape(tenant);
    }
  }
  net::Request req;
  req.method = std::string(method);
  req.url = api + path;
  if (body != nullptr) {
    if (body->text.empty()) {
      req.body = base::encodeMap(*body);
    } else {
      req.stream = piecesSource(base::encodeMapPieces(*body));  // `body` outlives the call
    }
    req.headers.emplace_back("Content-Type", "application/json");
  }
  return do_(std::move(req), answer);
}

Error cli::do2(std::string_view method, std::string_view path, const Decoder& answer) {
  net::Request req;
  req.method = std::string(method);
  req.url = api + std::string(path);
  return do_(std::move(req), answer);
}

Error cli::do_(net::Request req, const Decoder& answer) {
  req.headers.emplace_back("X-Quillo-Client", "quillo-cli/" + std::string(settings::kVersion));
  req.headers.emplace_back("Authorization", "");
  req.maxAnswer = kMaxAnswer;
  for (int attempt = 1;; ++attempt) {
    // The body is held in memory, as one string or in pieces, so a second attempt sends it
    // again from its start.
    if (attempt > 1 && req.stream) {
      if (Error e = req.stream->rewind(); !e.ok()) return e;
    }
    std::string sent = bearer();
    req.headers.back().second = "Bearer " + sent;
    auto resp = hc.send(req);
    if (!resp) return resp.error();
    std::string path = urlPath(req.url);
    if (resp->status != 401) {
      if (resp->status < 200 || resp->status > 299) {
        return Error::http(newHTTPError(req.method, path, resp->status, resp->body,
                                        verbose ? WithBody::yes : WithBody::no));
      }
      if (!answer) return Error();
      // The transport stops reading at the limit; a cut answer would only fail to decode.
      if (resp->body.size() >= kMaxAnswer) {
        return Error::other(fmt::format("{} {}: the answer is over the limit of {} MiB", req.method,
                                        path, kMaxAnswer >> 20));
      }
      return answer(resp->body);
    }
    HttpError refused = newHTTPError(req.method, path, resp->status, resp->body, WithBody::no);
    if (viaKey) {
      refused.msg = std::string(kKeyRefused);
      return Error::http(std::move(refused));
    }
    bool renewable = false;
    {
      std::lock_guard lock(mu);
      renewable = cred && !cred->Refresh.empty();
    }
    if (attempt >= 2 || !renewable) {
      refused.msg = std::string(kExpired);
      return Error::http(std::move(refused));
    }
    // Calls served at once (the MCP tools) may all meet the same expired token; the first one
    // renews it, the others retry with the new token.
    if (Error e = freshen(Renew::now, sent); !e.ok()) return e;
  }
}

Error rest::JSON(std::string_view method, std::string path, const base::JsonMap* body,
                 base::Json* answer) {
  Decoder d;
  if (answer != nullptr) {
    d = [answer](std::string_view text) -> Error {
      auto parsed = base::parseJSON(text);
      if (!parsed) return parsed.error();
      *answer = std::move(*parsed);
      return Error();
    };
  }
  return c_->json(method, std::move(path), body, d);
}

std::string cli::getURL() const {
  std::string base = !env.get.empty() ? env.get : std::string(settings::kGet);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool isDev() {
  return !settings::kBuildEnv.empty() || !clivers::IsRelease(settings::kVersion);
}

std::string versionLine() {
  return "quillo " + std::string(settings::kVersion);
}

}  // namespace quillo::cli
