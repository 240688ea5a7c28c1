// A stand-in for the hosting service that costs as little as possible, so that a benchmark of
// `quillo plan` and `quillo deploy` measures the client alone: it answers every call at once,
// holds no content (every content of a deploy is missing) and drops the pack bodies as they
// arrive, at the speed of the loopback socket.
//
//   quillo-bench-standin      prints "http://127.0.0.1:<port>" on one line, then serves until
//                             standard input closes
//
// It speaks just enough HTTP/1.1 for the client: one request after the other on a kept-alive
// connection, bodies of declared length, no chunked bodies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

std::string gBase;

bool sendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool answer(int fd, int status, std::string_view body) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n";
  return sendAll(fd, head) && sendAll(fd, body);
}

// The distinct "sha256" values of a file list, in order, as a JSON array.
std::string missingOf(std::string_view body) {
  std::string out = "[";
  std::unordered_set<std::string_view> seen;
  constexpr std::string_view key = "\"sha256\":\"";
  for (size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at)) {
    at += key.size();
    std::string_view h = body.substr(at, 64);
    if (!seen.insert(h).second) continue;
    if (out.size() > 1) out += ',';
    out += '"';
    out += h;
    out += '"';
  }
  return out + "]";
}

// The site name of "/v1/quillo/sites/<name>..." (empty when the path is not one).
std::string siteOf(std::string_view path) {
  constexpr std::string_view prefix = "/v1/quillo/sites/";
  if (!path.starts_with(prefix)) return {};
  path.remove_prefix(prefix.size());
  return std::string(path.substr(0, path.find_first_of("/:")));
}

bool route(int fd, std::string_view method, std::string_view path, std::string_view body) {
  std::string site = siteOf(path);
  std::string url = gBase + "/live/" + site + "/";
  if (method == "PUT" && path.starts_with("/_packs/")) return answer(fd, 200, "");
  if (method == "GET" && !site.empty() && path.ends_with("/mounts")) {
    return answer(fd, 200, R"({"mounts":[]})");
  }
  if (method == "GET" && !site.empty()) {
    return answer(fd, 200, R"({"name":")" + site + R"(","url":")" + url + R"("})");
  }
  if (method == "POST" && path.ends_with("/deploys:plan")) {
    return answer(fd, 200, R"({"siteExists":true,"goesLive":true,"plan":"bench"})");
  }
  if (method == "POST" && path.ends_with("/deploys")) {
    std::string urls = "[";
    for (int i = 0; i < 16; ++i) {
      if (i > 0) urls += ',';
      urls += "\"" + gBase + "/_packs/" + std::to_string(i) + "\"";
    }
    urls += "]";
    return answer(fd, 200,
                  R"({"deployId":"d1","missing":)" + missingOf(body) + R"(,"uploadUrls":)" + urls +
                      R"(,"configIgnored":false,"settingsSource":"SETTINGS_SOURCE_DEFAULT"})");
  }
  if (method == "POST" && path.ends_with(":finish")) {
    return answer(fd, 200,
                  R"({"deploy":{"previewUrl":""},"site":{"name":")" + site + R"(","url":")" + url +
                      R"(","liveDeployId":"d1"}})");
  }
  return answer(fd, 404, R"({"code":5,"message":"not found"})");
}

// Request bodies are received into buffers kept from one connection to the next (every POST of
// the client comes on a connection of its own): a fresh buffer of a few megabytes would cost
// the page faults of its first touch, which the client's time would include.
std::mutex gBodiesMu;
std::vector<std::string> gBodies;

std::string takeBody() {
  std::lock_guard lock(gBodiesMu);
  if (gBodies.empty()) return {};
  std::string b = std::move(gBodies.back());
  gBodies.pop_back();
  return b;
}

void giveBody(std::string body) {
  std::lock_guard lock(gBodiesMu);
  gBodies.push_back(std::move(body));
}

// Serves one connection until the client closes it.
void serve(int fd) {
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buf.get(), kChunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      pending.append(buf.get(), static_cast<size_t>(n));
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string method = head.substr(0, sp1);
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    path = path.substr(0, path.find('?'));
    size_t length = 0;
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0) {
        length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
      }
    }
    // Pack bodies are dropped as they arrive; other bodies are kept for the answer, received
    // straight into their place (a file list of a plan is megabytes long).
    bool drop = method == "PUT";
    std::string body = drop ? std::string() : takeBody();
    size_t have = std::min(length, pending.size());
    if (!drop) {
      body.resize_and_overwrite(length, [](char*, size_t n) { return n; });
      std::memcpy(body.data(), pending.data(), have);
    }
    pending.erase(0, have);
    while (have < length) {
      char* into = drop ? buf.get() : body.data() + have;
      ssize_t n = ::recv(fd, into, std::min(kChunk, length - have), 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      have += static_cast<size_t>(n);
    }
    bool served = route(fd, method, path, body);
    if (!drop) giveBody(std::move(body));
    if (!served) {
      ::close(fd);
      return;
    }
  }
}

}  // namespace

int main() {
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(ls, 64) != 0 || ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("quillo-bench-standin");
    return 1;
  }
  gBase = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::printf("%s\n", gBase.c_str());
  std::fflush(stdout);
  std::thread([ls] {
    for (;;) {
      int fd = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread(serve, fd).detach();
    }
  }).detach();
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
