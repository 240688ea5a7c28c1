/*
 * Runs the device sign-in against an HTTP server on the loopback address and checks the pauses,
 * the forms sent, the printed text and the saved token. FakeSignIn plays back scripted answers and
 * records what it was sent. The LoginDeviceRun fixture points a cli at that server and supplies a
 * clock that moves only when the polling loop sleeps, so minutes of polling pass without real
 * waiting. A test scripts the server, calls run, then reads the recorded waits, forms and output.
 */
#include "cli/login_device.h"

#include <httplib.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/urlesc.h"
#include "cli/cli.h"
#include "cli/login_browser.h"

namespace quillo::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The rows cover both fallbacks. "10" has no unit and is not taken as a duration, so the server's
// 7 seconds apply; "-1s" with a server value of 0 fails both checks and ends at one second.
TEST(LoginDevice, PollInterval) {
  struct Case {
    const char* poll;
    int64_t server;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {"", 5, 5s},      {"", 0, 1s},   {"", -3, 1s},  {"200ms", 5, 200ms}, {"1m", 0, 60s},
      {"bogus", 7, 7s}, {"10", 7, 7s}, {"0s", 7, 7s}, {"-1s", 0, 1s},      {"0", 0, 1s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pollInterval(c.poll, c.server), c.want) << c.poll << " " << c.server;
  }
}

// A scripted sign-in server: the device answer, then one answer per poll (the last repeats).
class FakeSignIn {
 public:
  struct Answer {
    int status;
    std::string body;
  };
  // The handlers are registered and the port bound before the thread starts, so base() has a real
  // port. The constructor returns only once the server is running, so a test can send its first
  // request at once.
  FakeSignIn(Answer device, std::vector<Answer> polls)
      : device_(std::move(device)), polls_(std::move(polls)) {
    srv_.Post("/protocol/openid-connect/auth/device", [this](const auto& req, auto& res) {
      std::lock_guard lock(mu_);
      deviceForm_ = base::parseQuery(req.body);
      res.status = device_.status;
      res.set_content(device_.body, "application/json");
    });
    srv_.Post("/protocol/openid-connect/token", [this](const auto& req, auto& res) {
      // Handlers run on the server's threads, while polls() is called from the test's thread; the
      // mutex guards the recorded forms and the position in the script.
      std::lock_guard lock(mu_);
      tokenForms_.push_back(base::parseQuery(req.body));
      // next_ keeps counting past the end while the index stays on the last answer: with three
      // answers, polls 3 to 60 all get the third. polls_ needs at least one entry once this
      // endpoint is asked.
      const Answer& a = polls_[std::min(next_++, polls_.size() - 1)];
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    srv_.set_keep_alive_max_count(1);  // no connection outlives its request, so stopping is quick
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() makes listen_after_bind return, which lets the join finish. The thread must be joined
  // before its destructor runs, or the program would terminate.
  ~FakeSignIn() {
    srv_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t polls() {
    std::lock_guard lock(mu_);
    return tokenForms_.size();
  }
  std::map<std::string, std::string> deviceForm_;
  std::vector<std::map<std::string, std::string>> tokenForms_;

 private:
  Answer device_;
  std::vector<Answer> polls_;
  size_t next_ = 0;
  std::mutex mu_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

// The lifetime of 600 seconds is above the 60 second floor, and the interval of 5 is the first
// pause unless the poll setting replaces it.
const char* kDevice =
    R"({"device_code":"dc","user_code":"BCDF-GHJK","verification_uri":"http://v/device",)"
    R"("verification_uri_complete":"http://v/device?user_code=BCDF-GHJK","interval":5,"expires_in":600})";
const char* kPending = R"({"error":"authorization_pending"})";
const char* kSlow = R"({"error":"slow_down"})";
const char* kToken = R"({"access_token":"a.b.c","expires_in":60,"refresh_token":"r"})";

class LoginDeviceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test name keep tests that run side by side out of each other's
    // folders.
    home_ = std::filesystem::temp_directory_path() /
            ("quillo-device-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home_);
    c_.env.home = home_.string();
    c_.env.configHome = (home_ / "config").string();
    c_.env.ssh = true;  // no browser is started
    // Both streams go to one buffer, so a comparison of the whole text also catches anything
    // written to the error stream.
    c_.out = &out_;
    c_.errw = &out_;
    clock_.now = [this] { return now_; };
    // Sleeping records the pause and moves now_ by the same amount, which is what brings the
    // deadline closer.
    clock_.sleep = [this](std::chrono::nanoseconds d) {
      waits_.push_back(d);
      now_ = now_.add(d);
    };
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // Sets the address on each call, so one test can run the same cli against several servers in
  // turn.
  Error run(FakeSignIn& server) {
    c_.auth = server.base();
    return loginDevice(c_, clock_);
  }

  std::filesystem::path home_;
  cli c_;
  std::ostringstream out_;
  deviceClock clock_;
  base::Time now_ = base::Time::fromUnix(1700000000);
  std::vector<std::chrono::nanoseconds> waits_;
};

TEST_F(LoginDeviceRun, SlowDownAddsFiveSecondsEachTime) {
  FakeSignIn server({200, kDevice}, {{400, kSlow}, {400, kSlow}, {400, kPending}, {200, kToken}});
  ASSERT_TRUE(run(server).ok());
  // The first wait comes before the first poll. Two slow_down answers raise it from 5 to 10 and
  // then 15 seconds, and authorization_pending leaves it at 15.
  EXPECT_THAT(waits_, ElementsAre(5s, 10s, 15s, 15s));
  // The last line, "signed in", comes from saveToken, which loginDevice calls once a token
  // arrives.
  EXPECT_EQ(out_.str(),
            "On any device, open:\n  http://v/device\nand enter the code:  BCDF-GHJK\nsigned in\n");
  EXPECT_TRUE(std::filesystem::exists(home_ / "config/quillo/token"));

  EXPECT_EQ(server.deviceForm_["client_id"], "quillo-cli");
  EXPECT_EQ(server.deviceForm_["scope"], "openid offline_access");
  EXPECT_EQ(server.deviceForm_["code_challenge_method"], "S256");
  ASSERT_EQ(server.tokenForms_.size(), 4u);
  const auto& poll = server.tokenForms_[0];
  EXPECT_EQ(poll.at("grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
  EXPECT_EQ(poll.at("device_code"), "dc");
  EXPECT_EQ(poll.at("client_id"), "quillo-cli");
  // Hashing the verifier from the poll must give the challenge from the first request, which shows
  // that both come from the same PKCE pair.
  EXPECT_EQ(s256Challenge(poll.at("code_verifier")), server.deviceForm_["code_challenge"]);
}

TEST_F(LoginDeviceRun, QuilloPollReplacesTheServerInterval) {
  c_.env.poll = "200ms";
  FakeSignIn server({200, kDevice}, {{400, kPending}, {400, kSlow}, {200, kToken}});
  ASSERT_TRUE(run(server).ok());
  // slow_down adds its five seconds to the replaced interval as well: 200 ms becomes 5200 ms.
  EXPECT_THAT(waits_, ElementsAre(200ms, 200ms, 5200ms));

  // run does not clear the recorded waits, so the second sign-in would otherwise be compared along
  // with the first one's pauses.
  waits_.clear();
  c_.env.poll = "soon";  // not a duration: the server's interval
  FakeSignIn again({200, kDevice}, {{200, kToken}});
  ASSERT_TRUE(run(again).ok());
  EXPECT_THAT(waits_, ElementsAre(5s));
}

TEST_F(LoginDeviceRun, RefusalsKeepPollingUntilTheDeadline) {
  // No interval and a lifetime under a minute: one poll a second for 60 seconds.
  FakeSignIn server(
      {200,
       R"({"device_code":"dc","user_code":"U","verification_uri_complete":"http://v/c","expires_in":30})"},
      {{400, kPending},
       {400, R"({"error":"access_denied"})"},
       {400, R"({"error":"expired_token"})"}});
  Error err = run(server);
  EXPECT_EQ(err.text(), "login timed out");
  // The lifetime of 30 is raised to 60. Polls go out at seconds 1 to 60, and the check at second
  // 60 ends the loop.
  EXPECT_EQ(server.polls(), 60u);
  EXPECT_EQ(waits_.front(), 1s);
  EXPECT_THAT(out_.str(), HasSubstr("open:\n  http://v/c\n"));  // only the complete address given
  EXPECT_FALSE(std::filesystem::exists(home_ / "config/quillo/token"));
}

// The 400 answers reach loginDevice's own message, with the description, the error code or the
// fixed text as the reason. The 503 and 500 answers come back as the request's error, and the 500
// ends the polling at once, unlike a 400 refusal.
TEST_F(LoginDeviceRun, FailuresOfTheStartAndOfAPoll) {
  struct Case {
    FakeSignIn::Answer device;
    std::vector<FakeSignIn::Answer> polls;
    std::string want;
  };
  const std::string tail = ". Try again, or run quillo login on a computer with a browser";
  const Case cases[] = {
      {{400, R"({"error":"invalid_client","error_description":"Unknown client"})"},
       {},
       "couldn't start the sign-in: Unknown client" + tail},
      {{400, R"({"error":"invalid_client"})"},
       {},
       "couldn't start the sign-in: invalid_client" + tail},
      {{400, ""}, {}, "couldn't start the sign-in: no code came back" + tail},
      {{200, R"({"device_code":"dc"})"},
       {},
       "couldn't start the sign-in: no code came back" + tail},
      {{503, ""}, {}, "auth /protocol/openid-connect/auth/device: 503"},
      {{200, kDevice},
       {{400, kPending}, {500, "oops"}},
       "auth /protocol/openid-connect/token: 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<FakeSignIn::Answer> polls = c.polls;
    // Cases that should fail at the start get a token answer: it keeps the script from being
    // empty, and a run that went on to poll would sign in and miss the wanted text.
    if (polls.empty()) polls.push_back({200, kToken});
    FakeSignIn server(c.device, polls);
    EXPECT_EQ(run(server).text(), c.want);
  }
}

}  // namespace
}  // namespace quillo::cli
