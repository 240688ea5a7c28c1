/*
 * Checks the requests that setRule and setIdentity send, and the flag or error they return,
 * against a fake API that records each call. A test queues answers or refusals by method and path,
 * runs one setter, then compares the recorded bodies and their order. Identity tests also need
 * real image files, so their fixture gives each test a folder of its own. Failure cases check what
 * was not sent as well as the error text.
 */
#include "deploy/access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/fake_api_test.h"
#include "base/encoding.h"

namespace quillo::deploy {
namespace {

using api::fakeAPI;

using base::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The paths are spelled out rather than built with the api helpers, so a change in those helpers
// shows up as a failing test. The site in them is "launch", which the inputs below must use too.
const std::string kPolicies = "/v1/quillo/access-policies";
const std::string kIcons = "/v1/quillo/sign-in-icons";
const std::string kAccess = "/v1/quillo/sites/launch/access";
const std::string kIdentity = "/v1/quillo/sites/launch/identity";

// Two policies, so that a lookup of the second one proves the name is compared and the first entry
// is not simply taken.
Json policyList() {
  return Json::parse(R"({"policies": [{"policyId": "p1", "name": "Team"},
                                      {"policyId": "p2", "name": "Clients"}]})");
}

TEST(SetRule, SendsTheRuleWithLowerCasedDomainsRequestsAndSource) {
  fakeAPI api;
  api.answer("PUT", kAccess, Json::parse(R"({"configIgnored": false})"));
  // The access word is upper case and the domain mixed case, to show that both are normalised:
  // "EMAILS" becomes MODE_EMAILS and "Acme.COM" becomes acme.com.
  config::deployInput in{.Site = "launch",
                         .Access = "EMAILS",
                         .Emails = {"a@x.com"},
                         .AccessSource = "SETTINGS_SOURCE_FOLDER_FILE",
                         .Domains = {"Acme.COM"},
                         .Requests = config::requestsCfg{.Enabled = true, .ExpiryDays = 0}};
  auto ignored = setRule(api, in);
  ASSERT_TRUE(ignored.has_value()) << ignored.error().text();
  EXPECT_FALSE(*ignored);
  ASSERT_EQ(api.calls.size(), 1u);
  // The whole body is compared, so an extra field fails the test too. An expiryDays of 0 is
  // expected in the body, not left out as if unset.
  EXPECT_EQ(api.calls[0].body,
            Json({{"access",
                   {{"mode", "MODE_EMAILS"}, {"emails", {"a@x.com"}}, {"domains", {"acme.com"}}}},
                  {"requests", {{"enabled", true}, {"expiryDays", 0}}},
                  {"source", "SETTINGS_SOURCE_FOLDER_FILE"}}));
}

TEST(SetRule, APolicyByNameInAnyCaseSendsOnlyItsID) {
  fakeAPI api;
  api.answer("GET", kPolicies, policyList());
  api.answer("PUT", kAccess, Json::parse(R"({"configIgnored": true})"));
  // The space after the colon and the capitals must both be ignored for this to match "Clients",
  // whose ID is p2.
  config::deployInput in{.Site = "launch", .Access = "policy: CLIENTS"};
  auto ignored = setRule(api, in);
  ASSERT_TRUE(ignored.has_value()) << ignored.error().text();
  EXPECT_TRUE(*ignored) << "the service's word on ignoring config files is passed on";
  auto put = api.to("PUT", kAccess);
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, Json({{"policyId", "p2"}}));

  in.Access = "policy:nobody";
  auto none = setRule(api, in);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(),
            "there is no access policy called \"nobody\" (yours: Team, Clients)");
  // The count is still 1 from the successful call above, as both calls share one fake.
  EXPECT_EQ(api.to("PUT", kAccess).size(), 1u) << "nothing set for an unknown policy";
}

class SetIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep folders apart when tests run in parallel processes.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillo-identity-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of its statement, so the data is on disk before the
  // path is returned.
  std::string write(const std::string& name, const std::string& data) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

TEST_F(SetIdentity, UploadsTheIconThenTheBackgroundThenSetsTheIdentity) {
  // The explicit length 8 and the 100 zero bytes make a 108-byte image that would come out shorter
  // if any step treated it as a C string.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  config::deployInput in{
      .Site = "launch",
      .Identity = config::identityCfg{.Name = "Launch",
                                      .Icon = write("logo.svg", "\n  <svg/>\n\n"),
                                      .Background = write("bg.png", png),
                                      .Color = "#0a7a5c"},
      .IdentitySource = "SETTINGS_SOURCE_CONFIG_FLAG"};
  fakeAPI api;
  // Both uploads post to the same path, so these two answers are used in the order they are
  // queued: i1 for the icon, then b1 for the background.
  api.answer("POST", kIcons, Json::parse(R"({"iconSha256": "i1", "iconType": "image/svg+xml"})"));
  api.answer("POST", kIcons, Json::parse(R"({"iconSha256": "b1", "iconType": "image/png"})"));
  api.answer("PUT", kIdentity, Json::parse(R"({"configIgnored": false})"));
  auto ignored = setIdentity(api, in);
  ASSERT_TRUE(ignored.has_value()) << ignored.error().text();
  EXPECT_FALSE(*ignored);

  ASSERT_EQ(api.calls.size(), 3u);
  const Json& icon = api.calls[0].body;
  EXPECT_EQ(icon["kind"], "");
  EXPECT_EQ(icon["siteName"], "launch");
  EXPECT_EQ(icon["image"], base::base64Encode("<svg/>")) << "an SVG goes without its white space";
  const Json& bg = api.calls[1].body;
  EXPECT_EQ(bg["kind"], "background");
  EXPECT_EQ(bg["image"], base::base64Encode(png)) << "other images go exactly as read";
  EXPECT_EQ(api.calls[2].path, kIdentity);
  // Message was never set, yet it is sent as an empty string. Each hash and type must come from
  // the answer to its own upload.
  EXPECT_EQ(api.calls[2].body, Json({{"identity",
                                      {{"name", "Launch"},
                                       {"color", "#0a7a5c"},
                                       {"message", ""},
                                       {"iconSha256", "i1"},
                                       {"iconType", "image/svg+xml"},
                                       {"backgroundSha256", "b1"},
                                       {"backgroundType", "image/png"}}},
                                     {"source", "SETTINGS_SOURCE_CONFIG_FLAG"}}));
}

TEST_F(SetIdentity, AFailedUploadStopsBeforeTheIdentity) {
  // The fake refuses the upload whatever the file holds, so the contents do not matter; the file
  // only has to be readable.
  config::deployInput in{
      .Site = "launch",
      .Identity = config::identityCfg{.Name = "Launch", .Icon = write("logo.png", "not an image")}};
  fakeAPI api;
  api.refuse("POST", kIcons, 400);
  auto refused = setIdentity(api, in);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text(), StartsWith("identity.icon: "));
  ASSERT_NE(refused.error().findHTTP(), nullptr) << "the service's refusal stays reachable";
  EXPECT_EQ(refused.error().findHTTP()->code, 400);
  EXPECT_TRUE(api.to("PUT", kIdentity).empty());

  // A missing file must fail while it is being read. A second fake with no answers shows that not
  // even the upload was tried.
  in.Identity->Icon = (dir_ / "missing.png").string();
  fakeAPI untouched;
  auto missing = setIdentity(untouched, in);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().text(), HasSubstr("missing.png"));
  EXPECT_TRUE(untouched.calls.empty());
}

// False without an error and without a call is the result for an input that has no identity.
TEST_F(SetIdentity, NothingToDoWithoutAnIdentity) {
  fakeAPI api;
  auto ignored = setIdentity(api, config::deployInput{.Site = "launch"});
  ASSERT_TRUE(ignored.has_value());
  EXPECT_FALSE(*ignored);
  EXPECT_TRUE(api.calls.empty());
}

}  // namespace
}  // namespace quillo::deploy
