/*
 * Holds two mutex-guarded lists, pending faults and received requests, and can break a live
 * connection by finding its socket. A fault starts as JSON in FromJSON, which checks it without
 * touching the list; add queues it, and take hands a copy to each matching request until its count
 * runs out. record builds its entry first and locks only to append it. dropConnection shares no
 * state with either class and works from the request's addresses alone.
 */
#include "emulator/core/faults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/utf8.h"

namespace quillo::emulator {

std::optional<Fault> Faults::FromJSON(const nlohmann::json& j, std::string& why) {
  if (!j.is_object()) {
    why = "a fault is a JSON object";
    return std::nullopt;
  }
  Fault f;
  try {
    // value() falls back to its default only for a missing key; a wrong type, such as
    // "status":"503", throws, and the catch below turns that into why.
    f.method = j.value("method", "");
    // take compares methods exactly, so "get" has to become "GET" here.
    std::transform(f.method.begin(), f.method.end(), f.method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    f.path = j.value("path", "");
    f.status = j.value("status", 0);
    if (j.contains("body")) {
      f.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
    }
    f.contentType = j.value("contentType", "application/json");
    f.delayMs = j.value("delayMs", int64_t{0});
    f.drop = j.value("drop", false);
    f.cutAfter = j.value("cutAfter", int64_t{-1});
    f.times = j.value("times", 1);
  } catch (const nlohmann::json::exception& e) {
    why = e.what();
    return std::nullopt;
  }
  // take calls back() on the path, which needs it to be non-empty.
  if (f.path.empty() || f.path[0] != '/') {
    why = "a fault needs a \"path\" beginning with \"/\"";
    return std::nullopt;
  }
  // A cutAfter of 0 is a real fault that sends no body bytes; only a negative value means unset.
  if (f.status == 0 && !f.drop && f.delayMs <= 0 && f.cutAfter < 0) {
    why = "a fault needs a \"status\", a \"delayMs\", \"drop\" or \"cutAfter\"";
    return std::nullopt;
  }
  if (f.status != 0 && (f.status < 100 || f.status > 599)) {
    why = "\"status\" must be an HTTP status";
    return std::nullopt;
  }
  if (f.times < 1) {
    why = "\"times\" must be at least 1";
    return std::nullopt;
  }
  return f;
}

void Faults::add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> Faults::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    bool match = it->path.back() == '*'
                     ? path.compare(0, it->path.size() - 1, it->path, 0, it->path.size() - 1) == 0
                     : path == it->path;
    if (!match) continue;
    Fault f = *it;
    // The copy is made first because erase destroys the element. With times at 2, the first take
    // leaves 1 and the second reaches 0 and removes the fault.
    if (--it->times <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void RequestLog::record(const httplib::Request& req) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    // The server library files the peer's address among the headers; those were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (headers.contains(key)) {
      headers[key] = headers[key].get<std::string>() + ", " + value;
    } else {
      headers[key] = value;
    }
  }
  std::string target = req.target.empty() ? req.path : req.target;
  std::string query;
  // Only the first "?" splits, so "/a?x=1?y" gives path "/a" and query "x=1?y".
  if (size_t q = target.find('?'); q != std::string::npos) {
    query = target.substr(q + 1);
    target.resize(q);
  }
  // Binary or large bodies (packs) are not kept: only their length is.
  bool keepBody = req.body.size() <= 65536 && base::validUTF8(req.body);
  nlohmann::json entry = {{"method", req.method},
                          {"path", target},
                          {"query", query},
                          {"headers", headers},
                          {"body", keepBody ? req.body : std::string()}};
  if (!keepBody) entry["bodyBytes"] = req.body.size();
  std::lock_guard lock(mu_);
  entries_.push_back(std::move(entry));
  while (entries_.size() > 5000) entries_.pop_front();
}

nlohmann::json RequestLog::entries() {
  std::lock_guard lock(mu_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : entries_) out.push_back(e);
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

void dropConnection(const httplib::Request& req) {
  // The request carries only the two addresses of its connection; on loopback the peer's
  // address and port name the connection uniquely among the sockets of this process.
  std::error_code ec;
  // Passing ec makes a failure to open the directory yield an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = 0;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    sockaddr_storage self{};
    socklen_t selfLen = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) continue;
    if (peer.ss_family != AF_INET || self.ss_family != AF_INET) continue;
    auto* p = reinterpret_cast<sockaddr_in*>(&peer);
    auto* s = reinterpret_cast<sockaddr_in*>(&self);
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &p->sin_addr, addr, sizeof addr);
    // Both ports must match: if the client runs in this same process, its end of the connection is
    // listed too, but with the two ports swapped.
    if (ntohs(p->sin_port) == req.remote_port && req.remote_addr == addr &&
        ntohs(s->sin_port) == req.local_port) {
      // Closing with a reset makes the loss unmistakable to the client.
      linger lg{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      // The descriptor is shut down but not closed, because process_and_close_socket still owns
      // it. A second close could hit a number already reused by another thread.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace quillo::emulator
