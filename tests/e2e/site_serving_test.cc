// Deployed sites as visitors reach them on their own host names: the stored Brotli stream, byte
// ranges, revalidation and HEAD through the real HTTP server, and the sign-in that a site which
// is not public asks of its visitors.
#include <brotli/decode.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "net/http.h"
#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string brotliDecode(const std::string& in) {
  std::string out(1 << 20, '\0');
  size_t n = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return "<not brotli>";
  }
  out.resize(n);
  return out;
}

class SiteServing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
  }

  // Deploys the files live to `site` (created when missing) with the real program.
  void deploy(const std::string& site, const std::map<std::string, std::string>& files) {
    fs::path dir = fs::path(work_.path()) / site;
    for (const auto& [path, content] : files) {
      fs::create_directories((dir / path).parent_path());
      std::ofstream(dir / path, std::ios::binary) << content;
    }
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    RunResult r = runQuillo(e, {"deploy", dir.string(), "--site", site, "--create", "--prod"}, "",
                            work_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A request to a site host as it arrives, not decoded by the client.
  httplib::Result raw(const std::string& site, const std::string& path, httplib::Headers h) {
    httplib::Client c("127.0.0.1", emu_.port());
    c.set_decompress(false);
    h.emplace("Host", site + ".localhost:" + std::to_string(emu_.port()));
    return c.Get(path, h);
  }

  Emulator emu_;
  Home home_;
  TempDir work_;
};

TEST_F(SiteServing, SendsTheStoredBrotliStreamRangesAndRevalidates) {
  std::string css;
  while (css.size() < 4000) css += ".note { margin: 0.4rem 0; color: #1d2433; }\n";
  std::string data;
  // Larger than the pieces a file is sent in.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7 % 251);
  deploy("notes", {{"index.html", "<h1>Notes</h1>"},
                   {"css/site.css", css},
                   {"data.bin", data},
                   {"empty.txt", ""}});

  // A browser that takes Brotli gets the pack's compressed stream; others get the raw bytes.
  auto br = raw("notes", "/css/site.css", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(br);
  EXPECT_EQ(br->status, 200);
  EXPECT_EQ(br->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_LT(br->body.size(), css.size());
  EXPECT_EQ(brotliDecode(br->body), css);
  auto plain = raw("notes", "/css/site.css", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, css);

  // The ETag of each form answers its own revalidation.
  std::string etag = plain->get_header_value("ETag");
  auto same = raw("notes", "/css/site.css", {{"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  auto brSame = raw("notes", "/css/site.css",
                    {{"If-None-Match", br->get_header_value("ETag")}, {"Accept-Encoding", "br"}});
  EXPECT_EQ(brSame->status, 304);

  EXPECT_EQ(raw("notes", "/data.bin", {})->body, data);

  // One range of the raw bytes, cut once.
  auto part = raw("notes", "/data.bin", {{"Range", "bytes=150000-150009"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 150000-150009/200000");
  EXPECT_EQ(part->body, data.substr(150000, 10));
  auto across = raw("notes", "/data.bin", {{"Range", "bytes=60000-140000"}});
  EXPECT_EQ(across->body, data.substr(60000, 80001));
  auto tail = raw("notes", "/css/site.css", {{"Range", "bytes=-5"}, {"Accept-Encoding", "br"}});
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, css.substr(css.size() - 5));
  EXPECT_EQ(raw("notes", "/data.bin", {{"Range", "bytes=200000-"}})->status, 416);

  // An empty file still says how long it is, or a browser would wait for the connection to end.
  auto empty = raw("notes", "/empty.txt", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->get_header_value("Content-Length"), "0");

  // HEAD tells the length without the body.
  Page head = visit(emu_.siteURL("notes") + "data.bin", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "200000");
  EXPECT_EQ(head.body, "");

  // Dot segments never leave the deploy, however they are written.
  for (const char* path : {"/css/%2e%2e/index.html", "/css/%2E%2E/%2e%2e/etc/passwd",
                           "/./index.html", "/css/..%2findex.html"}) {
    auto r = raw("notes", path, {});
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 400) << path;
  }
  // Encoded twice it is decoded once, to a plain name that no file has.
  EXPECT_EQ(raw("notes", "/css/%252e%252e/index.html", {})->status, 404);
}

TEST_F(SiteServing, AVisitorSignsInThroughTheSignInPageAndTheRuleDecides) {
  httplib::Client api("127.0.0.1", emu_.port());
  auto made = api.Post("/v1/quillo/sites", {{"Authorization", "Bearer " + emu_.defaultKey()}},
                       json({{"name", "inner"}, {"access", {{"mode", "MODE_MEMBERS"}}}}).dump(),
                       "application/json");
  ASSERT_TRUE(made && made->status == 200) << (made ? made->body : "no answer");
  deploy("inner", {{"index.html", "<h1>Inner</h1>"}, {"docs/index.html", "<h1>Docs</h1>"}});
  const std::string site = emu_.siteURL("inner");

  // Not signed in: on to the sign-in page on the bare address, which names who signs in.
  Page first = visit(site + "docs/?x=1");
  ASSERT_EQ(first.status, 302);
  std::string signin = first.header("location");
  EXPECT_EQ(signin, emu_.base() + "/sites/signin?host=inner&path=%2Fdocs%2F%3Fx%3D1");
  Page page = visit(signin);
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("dev@example.com"));
  EXPECT_THAT(page.body, HasSubstr("id=\"signin\""));

  // The form sends the browser back to the site host with a ticket, which sets the cookie.
  auto signIn = [&](const std::string& path) -> std::string {
    net::Client browser;
    net::Request form;
    form.method = "POST";
    form.url = emu_.base() + "/sites/signin";
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    form.body = "host=inner&path=" + path;
    auto r = browser.send(form);
    EXPECT_TRUE(r && r->status == 303);
    return r ? r->header("Location") : "";
  };
  std::string back = signIn("%2Fdocs%2F%3Fx%3D1");
  EXPECT_THAT(back, StartsWith(site + ".quillo/signin?ticket="));
  Page landed = visit(back);
  EXPECT_EQ(landed.status, 303);
  EXPECT_EQ(landed.header("location"), "/docs/?x=1");
  std::string setCookie = landed.header("set-cookie");
  EXPECT_THAT(setCookie, HasSubstr("HttpOnly"));
  std::string cookie = setCookie.substr(0, setCookie.find(';'));
  Page docs = visit(site + "docs/", {{"Cookie", cookie}});
  EXPECT_EQ(docs.status, 200);
  EXPECT_EQ(docs.body, "<h1>Docs</h1>");

  // A ticket works once; the cookie holds on its own host alone and can't be altered.
  EXPECT_EQ(visit(back).status, 400);
  std::string forged = cookie;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(visit(site, {{"Cookie", forged}}).status, 302);
  std::string otherHost = std::regex_replace(site, std::regex("//inner\\."), "//other.");
  EXPECT_EQ(visit(otherHost, {{"Cookie", cookie}}).status, 404) << "no such site";
  // The page to return to is always on the site itself.
  Page away = visit(signIn("%2F%2Fevil.example%2F"));
  EXPECT_EQ(away.header("location"), "/");

  // Someone the rule leaves out is signed in, and refused.
  emu_.createUser("eve@example.com");
  emu_.control("POST", "/_control/signin", {{"email", "eve@example.com"}});
  Page eve = visit(signIn("%2F"));
  std::string eveCookie = eve.header("set-cookie").substr(0, eve.header("set-cookie").find(';'));
  Page refused = visit(site, {{"Cookie", eveCookie}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_THAT(refused.body, HasSubstr("eve@example.com"));
}

// A site that follows a policy shows the policy's rule; a public policy was once served only to
// the tenant's members.
TEST_F(SiteServing, ASiteFollowingAPublicPolicyIsOpenToEveryone) {
  deploy("open", {{"index.html", "<h1>Open</h1>"}});
  Env e = home_.env(emu_);
  e["QUILLO_TOKEN"] = emu_.defaultKey();
  httplib::Client api("127.0.0.1", emu_.port());
  auto got = api.Get("/v1/quillo/sites/open", {{"Authorization", "Bearer " + emu_.defaultKey()}});
  ASSERT_TRUE(got && got->status == 200);
  std::string tenant = json::parse(got->body)["site"]["tenantId"];
  emu_.control("POST", "/_control/policies",
               {{"tenantId", tenant},
                {"replace", true},
                {"policies",
                 {{{"name", "Team"}, {"rule", {{"mode", "MODE_MEMBERS"}}}},
                  {{"name", "Everyone"}, {"rule", {{"mode", "MODE_PUBLIC"}}}}}}});
  ASSERT_EQ(runQuillo(e, {"access", "policy", "attach", "open", "everyone"}).status, 0);
  Page page = visit(emu_.siteURL("open"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<h1>Open</h1>");
  ASSERT_EQ(runQuillo(e, {"access", "policy", "attach", "open", "team"}).status, 0);
  EXPECT_EQ(visit(emu_.siteURL("open")).status, 302);
}

}  // namespace
}  // namespace quillo::e2e
