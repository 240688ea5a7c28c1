// Hostile input against the real programs: what an attacker or an unlucky user may send or leave
// lying around must give a clear refusal, never a crash or a hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "sitepack/file.h"
#include "sitepack/pack.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

std::string nestedArrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(HostileJson, DeepRequestBodiesAreRefusedAndTheEmulatorKeepsServing) {
  Emulator emu;
  httplib::Client c(emu.base());
  c.set_read_timeout(20, 0);
  httplib::Headers auth{{"Authorization", "Bearer " + emu.defaultKey()}};
  const std::string deep = "{\"files\":" + nestedArrays(140000) + "}";
  struct Case {
    const char* method;
    const char* path;
  } cases[] = {
      {"POST", "/v1/quillo/sites/deep/deploys:plan"},
      {"POST", "/v1/quillo/sites/deep/deploys"},
      {"POST", "/v1/quillo/sites"},
      {"PUT", "/v1/quillo/sites/deep/access"},
      {"PUT", "/v1/quillo/sites/deep/settings"},
      {"POST", "/_control/faults"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    auto r = std::string(k.method) == "PUT" ? c.Put(k.path, auth, deep, "application/json")
                                            : c.Post(k.path, auth, deep, "application/json");
    ASSERT_TRUE(r) << "no answer: " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 400) << r->body;
  }
  auto plan = c.Post(cases[0].path, auth, deep, "application/json");
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->body.find("The request body nests arrays and objects more than 256 levels deep."),
            std::string::npos)
      << plan->body;
  auto sites = c.Get("/v1/quillo/sites", auth);
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->status, 200);
}

TEST(HostileJson, DeepConfigFileIsRefusedWithItsName) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  TempDir work;
  const std::string dir = work.path() + "/site";
  writeFile(dir + "/index.html", "<p>hi</p>");
  const std::string config = work.path() + "/rule.json";
  writeFile(config, "{\"access\":\"public\",\"identity\":" + nestedArrays(65000) + "}");
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();
  auto r = runQuillo(env, {"deploy", dir, "--site", "deep-config", "--create", "--config", config});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(
      r.err.find(config + ": invalid JSON: arrays and objects nested more than 256 levels deep"),
      std::string::npos)
      << r.err;
}

TEST(HostileAnswers, AnAnswerOverTheLimitSaysSo) {
  if (!haveQuillo()) GTEST_SKIP() << "quillo not built";
  Emulator emu;
  Home home;
  emu.fault({{"method", "GET"},
             {"path", "/v1/quillo/sites"},
             {"status", 200},
             {"body", "{\"sites\":[\"" + std::string(9 << 20, 'x') + "\"]}"}});
  Env env = home.env(emu);
  env["QUILLO_TOKEN"] = emu.defaultKey();
  auto r = runQuillo(env, {"sites", "ls"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillo: GET /v1/quillo/sites: the answer is over the limit of 8 MiB\n");
}

// What a raw connection got: the answer's head (status line and headers), and whether the
// server closed the connection before `wait` ran out.
struct Exchange {
  std::string head;
  bool closedByServer = false;
};

// A connection to 127.0.0.1:port that has sent `request`; -1 when none could be made.
int connectAndSend(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return fd;
}

// Sends `request` on a fresh connection and reads until the answer's head is complete, the
// server closes, or `wait` passes without a byte.
Exchange rawExchange(int port, const std::string& request, std::chrono::seconds wait) {
  Exchange out;
  int fd = connectAndSend(port, request);
  if (fd < 0) return out;
  timeval tv{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  while (out.head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) out.closedByServer = true;
    if (n <= 0) break;
    out.head.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

TEST(HostileService, BodiesAreRefusedBeforeTheyAreReadAndSilentClientsLetGo) {
  Emulator emu;
  // A gigabyte announced and never sent: without a caller it is answered 401, with one over the
  // limit 413; neither answer waits for the body, which never comes.
  const std::string head =
      "POST /v1/quillo/sites/big/deploys:plan HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: 1073741824\r\n";
  Exchange anon = rawExchange(emu.port(), head + "\r\n", std::chrono::seconds(20));
  EXPECT_EQ(anon.head.rfind("HTTP/1.1 401", 0), 0u) << anon.head;
  Exchange big =
      rawExchange(emu.port(), head + "Authorization: Bearer " + emu.defaultKey() + "\r\n\r\n",
                  std::chrono::seconds(20));
  EXPECT_EQ(big.head.rfind("HTTP/1.1 413", 0), 0u) << big.head;

  // A client that stops half-way through its headers is let go by the server: refused once it
  // has been silent too long, or cut off.
  Exchange slow = rawExchange(emu.port(), "GET /v1/me/tenants HTTP/1.1\r\nHost: x\r\n",
                              std::chrono::seconds(60));
  EXPECT_TRUE(slow.closedByServer || slow.head.rfind("HTTP/1.1 400", 0) == 0) << slow.head;
}

TEST(HostileService, TricklingClientsAreCutOffWhileOthersAreServed) {
  Emulator emu({"--request-deadline", "2"});
  // More clients than the emulator has workers, each sending a byte every quarter second: half
  // of them in their headers, half in a body. None is ever silent for long.
  struct Trickle {
    int fd = -1;
    std::string answer;
    bool open = true;
  };
  std::vector<Trickle> clients(40);
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].fd =
        connectAndSend(emu.port(), i % 2 == 0 ? "GET /v1/me/tenants HTTP/1.1\r\nHost: x\r\nX-Slow: "
                                              : "PUT /_objects/packs/slow/0 HTTP/1.1\r\nHost: x\r\n"
                                                "Content-Length: 100000\r\n\r\n");
    ASSERT_GE(clients[i].fd, 0);
  }
  int ordinary = -1;  // the status of a plain request made meanwhile
  std::thread other([&] {
    httplib::Client c(emu.base());
    c.set_connection_timeout(30, 0);
    c.set_read_timeout(30, 0);
    auto r = c.Get("/v1/quillo/sites", {{"Authorization", "Bearer " + emu.defaultKey()}});
    ordinary = r ? r->status : -1;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool any = true; any && std::chrono::steady_clock::now() < giveUp;) {
    any = false;
    for (auto& t : clients) {
      if (!t.open) continue;
      (void)::send(t.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      char buf[4096];
      ssize_t n = 0;
      while ((n = ::recv(t.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        t.answer.append(buf, static_cast<size_t>(n));
      }
      t.open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      any = any || t.open;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  other.join();
  EXPECT_EQ(ordinary, 200);
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_FALSE(clients[i].open) << "client " << i << " is still held";
    EXPECT_EQ(clients[i].answer.rfind("HTTP/1.1 408", 0), 0u) << i << ": " << clients[i].answer;
    ::close(clients[i].fd);
  }
  EXPECT_NE(emu.log().find("request headers came too slowly"), std::string::npos) << emu.log();
  EXPECT_NE(emu.log().find("request body came too slowly"), std::string::npos) << emu.log();

  // A whole pack's worth at loopback speed keeps the same deadlines: the store reads it to the
  // end, and only then refuses the address, which is not signed.
  httplib::Client store(emu.base());
  store.set_write_timeout(60, 0);
  store.set_read_timeout(60, 0);
  auto big = store.Put("/_objects/packs/big/0", std::string(size_t{128} << 20, 'p'),
                       "application/octet-stream");
  ASSERT_TRUE(big) << httplib::to_string(big.error());
  EXPECT_EQ(big->status, 403) << big->body;
}

// One tenant's view of the emulator's deploy API.
struct Tenant {
  httplib::Client c;
  httplib::Headers auth;
  Tenant(const Emulator& emu, const std::string& token)
      : c(emu.base()), auth{{"Authorization", "Bearer " + token}} {
    c.set_read_timeout(20, 0);
  }
  nlohmann::json post(const std::string& path, const nlohmann::json& body, int want = 200) {
    auto r = c.Post(path, auth, body.dump(), "application/json");
    if (!r) {
      ADD_FAILURE() << path << ": no answer";
      return nullptr;
    }
    EXPECT_EQ(r->status, want) << path << ": " << r->body;
    return nlohmann::json::parse(r->body, nullptr, false);
  }
  // Creates the site and begins a deploy of `files`; the begin's answer.
  nlohmann::json begin(const std::string& site, const std::vector<sitepack::File>& files) {
    post("/v1/quillo/sites", {{"name", site}});
    nlohmann::json list = nlohmann::json::array();
    for (const auto& f : files)
      list.push_back({{"path", f.Path}, {"sha256", f.SHA256}, {"size", f.Size}});
    return post("/v1/quillo/sites/" + site + "/deploys", {{"files", list}, {"live", true}});
  }
  // PUTs the pack of `content` to the address; the status and the store's words. `sent` is the
  // pack's SHA-256.
  std::pair<int, std::string> upload(const std::string& url,
                                     const std::vector<sitepack::File>& content,
                                     std::string* sent = nullptr) {
    std::vector<std::string> hashes;
    for (const auto& f : content) hashes.push_back(f.SHA256);
    auto packs = sitepack::BuildPacks(content, hashes);
    if (!packs) return {-1, packs.error().text()};
    std::string bytes = base::readFile((*packs)[0].Path).value_or("");
    sitepack::removePacks(*packs);
    if (sent != nullptr) *sent = base::sha256Hex(bytes);
    httplib::Client store(url.substr(0, url.find("/_objects/")));
    auto r = store.Put(url.substr(url.find("/_objects/")), bytes, "application/octet-stream");
    if (!r) return {-1, "no answer"};
    return {r->status, r->body};
  }
};

TEST(HostileService, ContentIsReusedOnlyWithinItsTenant) {
  Emulator emu;
  emu.createUser("alice@example.com");
  emu.createUser("mallory@example.com");
  Tenant alice(emu, emu.issueToken("alice@example.com")["access_token"]);
  Tenant mallory(emu, emu.issueToken("mallory@example.com")["access_token"]);
  auto secret = sitepack::FromBytes("members/report.html", "<p>members only: Q3 numbers</p>");

  auto a = alice.begin("alice-internal", {secret});
  ASSERT_EQ(a["missing"].size(), 1u);
  auto [status, words] = alice.upload(a["uploadUrls"][0], {secret});
  ASSERT_EQ(status, 200) << words;

  // Knowing the hash is not holding the content: the plan and the begin ask Mallory for it, and
  // a finish without it fails.
  auto plan = mallory.post(
      "/v1/quillo/sites/mallory-public/deploys:plan",
      {{"files", {{{"path", "index.html"}, {"sha256", secret.SHA256}, {"size", secret.Size}}}},
       {"live", true},
       {"create", true}});
  EXPECT_EQ(plan.value("uploadBytes", nlohmann::json("0")).dump(),
            "\"" + std::to_string(secret.Size) + "\"")
      << plan.dump();
  auto m = mallory.begin("mallory-public",
                         {sitepack::FromBytes("index.html", "<p>members only: Q3 numbers</p>")});
  ASSERT_EQ(m["missing"].size(), 1u) << m.dump();
  auto done = mallory.post(
      "/v1/quillo/sites/mallory-public/deploys/" + m["deployId"].get<std::string>() + ":finish",
      {{"activate", true}}, 409);
  EXPECT_EQ(done["error"]["code"], "QLX-CONTENT-MISSING") << done.dump();

  // Alice's next deploy of the same content uploads nothing.
  auto again = alice.begin("alice-internal-2", {secret});
  EXPECT_TRUE(again["missing"].empty()) << again.dump();

  // Declared at another size, even her own content must be sent again (and then fails its check).
  auto bigger = secret;
  bigger.Size += 1000;
  auto resized = alice.begin("alice-internal-3", {bigger});
  EXPECT_EQ(resized["missing"].size(), 1u) << resized.dump();
}

TEST(HostileService, APackHoldsOnlyTheDeploysContentAtItsDeclaredSize) {
  Emulator emu;
  Tenant t(emu, emu.defaultKey());
  auto page = sitepack::FromBytes("index.html", std::string(4000, 'a'));
  auto other = sitepack::FromBytes("other.html", std::string(3000, 'b'));
  auto started = t.begin("packs-checked", {page});
  const std::string url = started["uploadUrls"][0];

  // Content the deploy does not list, a size other than the declared one: refused, nothing kept.
  auto [s1, w1] = t.upload(url, {other});
  EXPECT_EQ(s1, 400);
  EXPECT_EQ(w1, "malformed pack: the entry " + other.SHA256.substr(0, 12) +
                    " holds content that the deploy does not list\n");
  auto liar = page;
  liar.data = std::string(4001, 'a');  // the hash declared, more bytes behind it
  liar.SHA256 = page.SHA256;
  liar.Size = 4001;
  auto [s2, w2] = t.upload(url, {liar});
  EXPECT_EQ(s2, 400) << w2;
  auto [s3, w3] = t.upload(url, {page});
  EXPECT_EQ(s3, 200) << w3;
}

TEST(HostileService, TwentyThousandFilesWithLongPathsPlanAndDeploy) {
  Emulator emu;
  Tenant t(emu, emu.defaultKey());
  auto page = sitepack::FromBytes("x", "<p>one content for every file</p>");
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < 20000; ++i) {
    std::string path = fmt::format("{:05}/", i);
    path += std::string(1024 - path.size() - 5, 'p') + ".html";
    list.push_back({{"path", path}, {"sha256", page.SHA256}, {"size", page.Size}});
  }
  t.post("/v1/quillo/sites", {{"name", "many-files"}});
  auto r = t.c.Post("/v1/quillo/sites/many-files/deploys:plan", t.auth,
                    nlohmann::json{{"files", list}, {"live", true}}.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
  EXPECT_LT(r->body.size(), size_t{8} << 20);  // what the client reads of an answer
  auto plan = nlohmann::json::parse(r->body);
  EXPECT_EQ(plan["files"]["addedCount"], 20000);
  EXPECT_EQ(plan["files"]["added"].size(), 1000u);

  auto started = t.post("/v1/quillo/sites/many-files/deploys", {{"files", list}, {"live", true}});
  ASSERT_EQ(started["missing"].size(), 1u);
  std::string pack;
  auto [status, words] = t.upload(started["uploadUrls"][0], {page}, &pack);
  ASSERT_EQ(status, 200) << words;
  auto done = t.post(
      "/v1/quillo/sites/many-files/deploys/" + started["deployId"].get<std::string>() + ":finish",
      {{"activate", true}, {"chunkSha256", {pack}}});
  EXPECT_EQ(done["deploy"]["state"], "STATE_READY") << done.dump().substr(0, 300);
}

}  // namespace
}  // namespace quillo::e2e
