/*
 * Takes requests on one loopback listener through fixed stages. The pre-routing handler first lets
 * refuseBody judge the body, then offers the request to the host handler; what neither answers
 * goes to its route, where wrap logs it, applies at most one fault and calls the route's handler.
 * The host handler is read without a lock, so it must be set before run, and bind must succeed
 * before run.
 */
#include "emulator/core/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "emulator/core/auth.h"
#include "emulator/core/errors.h"

namespace quillo::emulator {

// http_ and blobs_ read cfg_, not the moved-from parameter, and this works because cfg_ is
// declared before them in the class.
Server::Server(Config cfg, std::unique_ptr<Store> store, std::string secret)
    : cfg_(std::move(cfg)),
      store_(std::move(store)),
      secret_(std::move(secret)),
      http_(Deadlines{std::chrono::seconds(cfg_.requestDeadline), kMinBodyRate}),
      blobs_((std::filesystem::path(cfg_.dataDir) / "blobs").string()) {
  http_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // A connection keeps its worker while it waits for a next request, so a short wait frees the 32
  // workers sooner.
  http_.set_keep_alive_timeout(2);
  http_.set_read_timeout(kIdleSeconds, 0);
  http_.set_write_timeout(kIdleSeconds, 0);
  http_.set_payload_max_length(static_cast<size_t>(kMaxUploadBody));
  // Runs after the headers and before the body is read.
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (refuseBody(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (!hosts_ || !hosts_(req, res)) return httplib::Server::HandlerResponse::Unhandled;
    log_.record(req);
    return httplib::Server::HandlerResponse::Handled;
  });
}

bool Server::refuseBody(const httplib::Request& req, httplib::Response& res) {
  const bool chunked =
      req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  int64_t length = 0;
  if (req.has_header("Content-Length")) {
    try {
      length = std::stoll(req.get_header_value("Content-Length"));
    } catch (...) {
      length = 0;  // httplib refuses what is not a length
    }
  }
  // A request without a body passes untouched, so an API route can't rely on this function having
  // authenticated its caller.
  if (length <= 0 && !chunked) return false;
  if (req.path.starts_with("/_control/")) return false;
  const bool api = req.path.starts_with("/v1/");
  const int64_t limit = api                                  ? kMaxAPIBody
                        : req.path.starts_with("/_objects/") ? kMaxUploadBody
                                                             : kMaxOtherBody;
  // The caller is checked before the size, so a request failing both gets the authentication
  // answer. It is logged here because wrap won't run for it.
  if (api) {
    if (!authenticate(*this, req, res)) {
      log_.record(req);
      return true;
    }
  }
  if (length > limit) {
    log_.record(req);
    refuse(res, 413, "QLX-TOO-LARGE",
           fmt::format("The request body is larger than the limit of {} bytes.", limit));
    return true;
  }
  return false;
}

int64_t Server::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Sends the body as one of its full declared length, but ends the connection after `keep` bytes.
void cutBody(httplib::Response& res, size_t keep) {
  // The provider runs after the handler has returned, so the lambda shares ownership of the body
  // to keep it alive.
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  std::string type = res.get_header_value("Content-Type");
  // set_content_provider adds the type itself; without the erase the header would be there twice.
  res.headers.erase("Content-Type");
  res.set_content_provider(body->size(), type,
                           [body, keep](size_t offset, size_t length, httplib::DataSink& sink) {
                             // With a body of 100 bytes and keep at 10, the first call writes 10
                             // and the next, at offset 10, fails. A keep of 100 or more sends the
                             // body whole.
                             if (offset >= keep)
                               return false;  // closes the connection short of the length
                             sink.write(body->data() + offset, std::min(length, keep - offset));
                             return true;
                           });
}

}  // namespace

Server::Handler Server::wrap(Handler h) {
  return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/_control/")) {
      h(req, res);
      return;
    }
    log_.record(req);
    auto f = faults_.take(req.method, req.path);
    if (f) {
      if (f->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
      if (f->drop) {
        std::fprintf(stderr, "quillo-emulator: fault: dropped %s %s\n", req.method.c_str(),
                     req.path.c_str());
        dropConnection(req);
        res.status = 500;
        return;
      }
      // The handler is not called for a dropped or replaced answer, so the request changes nothing
      // in the store.
      if (f->status != 0) {
        std::fprintf(stderr, "quillo-emulator: fault: answered %d to %s %s\n", f->status,
                     req.method.c_str(), req.path.c_str());
        res.status = f->status;
        res.set_content(f->body, f->contentType);
        return;
      }
    }
    h(req, res);
    // Here the handler has already run, so its effects stand although the client gets a shortened
    // body.
    if (f && f->cutAfter >= 0) {
      std::fprintf(stderr, "quillo-emulator: fault: cut %s %s after %lld bytes\n",
                   req.method.c_str(), req.path.c_str(), static_cast<long long>(f->cutAfter));
      cutBody(res, static_cast<size_t>(f->cutAfter));
    }
  };
}

void Server::get(const std::string& pattern, Handler h) {
  http_.Get(pattern, wrap(std::move(h)));
}
void Server::post(const std::string& pattern, Handler h) {
  http_.Post(pattern, wrap(std::move(h)));
}
void Server::put(const std::string& pattern, Handler h) {
  http_.Put(pattern, wrap(std::move(h)));
}
void Server::patch(const std::string& pattern, Handler h) {
  http_.Patch(pattern, wrap(std::move(h)));
}
void Server::del(const std::string& pattern, Handler h) {
  http_.Delete(pattern, wrap(std::move(h)));
}

void Server::hosts(HostHandler h) {
  hosts_ = std::move(h);
}

Error Server::bind() {
  int port = cfg_.port;
  if (port == 0) {
    port = http_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Error::other("couldn't listen on 127.0.0.1");
  } else if (!http_.bind_to_port("127.0.0.1", port)) {
    return Error::other("couldn't listen on 127.0.0.1:" + std::to_string(port));
  }
  // Reached only on success, so base_ stays empty when binding fails.
  base_ = "http://127.0.0.1:" + std::to_string(port);
  return {};
}

void Server::run() {
  http_.listen_after_bind();
}

// Connections waiting for a next request notice the closed listener in awaitRequest, which looks
// at it at least every 50 ms or so.
void Server::stop() {
  http_.stop();
}

}  // namespace quillo::emulator
