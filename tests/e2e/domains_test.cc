// "quillo domains" against the emulator: the records to create, the status as it moves, the
// site taken from --site, QUILLO_SITE or quillo.json, and the service's refusals.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// GoogleTest builds a new fixture for each test, so the emulator, the home folder and the work
// folder start afresh and no test sees another's domains.
class Domains : public ::testing::Test {
 protected:
  explicit Domains(std::vector<std::string> emulatorArgs = {}) : emu_(std::move(emulatorArgs)) {}

  // A skip or a failed ASSERT here keeps the test body from running. The request log is cleared
  // last, so that the two site creations don't count in the tests' exact request counts.
  void SetUp() override {
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    for (const char* site : {"notes", "tracker"}) {
      ASSERT_EQ(quillo({"sites", "create", site}).status, 0);
    }
    emu_.clearRequests();
  }

  // Later settings win: the home's environment, then the key, then extra, so a test can replace
  // any variable. An empty cwd means the work folder, which holds no quillo.json of its own; a
  // test about the project file passes its own folder.
  RunResult quillo(std::vector<std::string> args, const Env& extra = {},
                   const std::string& cwd = "") {
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    for (const auto& [k, v] : extra) e[k] = v;
    return runQuillo(e, std::move(args), "", cwd.empty() ? work_.path() : cwd);
  }

  Emulator emu_;
  Home home_;
  TempDir work_;
};

class DomainsWithIngress : public Domains {
 protected:
  DomainsWithIngress() : Domains({"--ingress-ip", "127.0.0.9"}) {}
};

TEST_F(Domains, AddPrintsTheRecordsAndLsShowsTheStatusMoving) {
  RunResult add = quillo({"domains", "add", "--site", "notes", "Docs.Example.COM"});
  ASSERT_EQ(add.status, 0) << add.err;
  // MatchesRegex must match the whole output, so an extra line or a changed space fails. The 32
  // hex digits of the challenge are the one part left open.
  EXPECT_THAT(add.out,
              MatchesRegex("Add these records at your DNS provider:\n"
                           "  TXT    _quillo-challenge\\.docs\\.example\\.com    "
                           "quillo-verify=[0-9a-f]{32}\n"
                           "  CNAME  docs\\.example\\.com    notes\\.edge\\.quillo\\.localhost   "
                           "\\(a subdomain like docs\\.example\\.com\\)\n"
                           "We check every few minutes and give up after 72 hours\\.\n"));
  // The body still holds the capitals as typed, though the records above show the name in lower
  // case, so add doesn't fold the name before sending it.
  json sent = emu_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/v1/quillo/sites/notes/domains");
  EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>()),
            json({{"domain", "Docs.Example.COM"}}));

  // The third column holds the error text; without one its tab is still printed, so the line keeps
  // three fields.
  EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out, "docs.example.com\tverifying\t\n");
  // The clock moves on by itself (one step a minute); the control surface moves it faster.
  const std::pair<int, std::string> steps[] = {
      {60, "verified"}, {60, "certificate pending"}, {60, "live"}, {600, "live"}};
  // The ages add up: the same 60 seconds is sent three times and gives three different words, one
  // step each. The 600 at the end shows that live is where the movement stops.
  for (const auto& [age, word] : steps) {
    emu_.control("POST", "/_control/domains", {{"domain", "docs.example.com"}, {"age", age}});
    EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out,
              "docs.example.com\t" + word + "\t\n");
  }
  emu_.control("POST", "/_control/domains",
               {{"domain", "docs.example.com"},
                {"status", "STATUS_ERROR"},
                {"error", "the CNAME points elsewhere"}});
  EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out,
            "docs.example.com\terror\tthe CNAME points elsewhere\n");
  emu_.control("POST", "/_control/domains",
               {{"domain", "docs.example.com"}, {"status", "STATUS_UNSPECIFIED"}, {"error", ""}});
  // A status with no word of its own is printed under its raw name.
  EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out,
            "docs.example.com\tSTATUS_UNSPECIFIED\t\n");

  emu_.clearRequests();
  RunResult rm = quillo({"domains", "rm", "DOCS.example.com", "--site", "notes"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  EXPECT_EQ(rm.out, "");
  sent = emu_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "DELETE");
  // Unlike the body of add, the path carries the name already in lower case.
  EXPECT_EQ(sent[0]["path"], "/v1/quillo/sites/notes/domains/docs.example.com");
  EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out, "");
}

TEST_F(DomainsWithIngress, ABareDomainGetsAnARecord) {
  RunResult add = quillo({"domains", "add", "example.org", "--site", "notes"});
  ASSERT_EQ(add.status, 0) << add.err;
  // The line breaks at both ends pin the A line as a whole line, directly before the closing text.
  EXPECT_THAT(add.out, HasSubstr("\n  A      example.org    127.0.0.9   (a bare domain like "
                                 "example.com)\nWe check"));
}

TEST_F(Domains, NonASCIINamesAreLowerCasedLetterByLetter) {
  ASSERT_EQ(quillo({"domains", "add", "BÜCHER.example", "--site", "notes"}).status, 0);
  EXPECT_EQ(quillo({"domains", "ls", "--site", "notes"}).out, "bücher.example\tverifying\t\n");
  emu_.clearRequests();
  ASSERT_EQ(quillo({"domains", "rm", "BÜCHER.EXAMPLE", "--site", "notes"}).status, 0);
  // The small ü is the UTF-8 bytes C3 BC, percent-encoded in the path; a capital Ü would have
  // given C3 9C.
  EXPECT_EQ(emu_.requests()[0]["path"], "/v1/quillo/sites/notes/domains/b%C3%BCcher.example");
}

TEST_F(Domains, TheSiteComesFromTheFlagTheEnvironmentOrTheProjectFile) {
  fs::path here = fs::path(work_.path()) / "project";
  fs::create_directories(here / "sub");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(here / "quillo.json") << R"({"site": "notes", "mounts": []})";

  RunResult fromFile = quillo({"domains", "ls"}, {}, here.string());
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_THAT(fromFile.err, HasSubstr("warning: "));  // the project file's own warnings show
  // The folder's file still names notes, so a request for tracker shows that the environment wins
  // over the file.
  RunResult fromEnv = quillo({"domains", "ls"}, {{"QUILLO_SITE", "tracker"}}, here.string());
  ASSERT_EQ(fromEnv.status, 0) << fromEnv.err;
  // A quillo.json in a parent folder is not looked at.
  RunResult none = quillo({"domains", "ls"}, {}, (here / "sub").string());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quillo: which site? pass --site <name>, or run this where quillo.json is\n");

  json sent = emu_.requests();
  // Two requests for three runs: the one without a site stopped before asking the service.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["path"], "/v1/quillo/sites/notes/domains");
  EXPECT_EQ(sent[1]["path"], "/v1/quillo/sites/tracker/domains");
}

TEST_F(Domains, AProjectFileThatCannotBeReadStopsTheCommand) {
  // Even with the site named by the environment: the file is read, and its failure is the result.
  fs::path here = fs::path(work_.path()) / "broken";
  // A folder with the file's name can't be read as a file, whatever the user's permissions are.
  fs::create_directories(here / "quillo.json");
  RunResult r = quillo({"domains", "ls"}, {{"QUILLO_SITE", "notes"}}, here.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillo: " + (here / "quillo.json").string() + ": not a regular file (a folder)\n");
  EXPECT_TRUE(emu_.requests().empty());
  // With --site the same broken folder doesn't stop the command: the flag settles the site without
  // the file.
  ASSERT_EQ(quillo({"domains", "ls", "--site", "notes"}, {}, here.string()).status, 0);
}

TEST_F(Domains, RefusalsAndWrongShapes) {
  // This sets up what the refusals need: docs.example.com belongs to notes, and tracker holds five
  // domains, its plan's limit.
  ASSERT_EQ(quillo({"domains", "add", "docs.example.com", "--site", "notes"}).status, 0);
  for (int i = 1; i <= 5; ++i) {
    std::string d = "d" + std::to_string(i) + ".example.com";
    ASSERT_EQ(quillo({"domains", "add", d, "--site", "tracker"}).status, 0);
  }
  const std::string usage =
      "quillo: usage: quillo domains add <domain> [--site <name>]  |  quillo domains ls [--site "
      "<name>]  |  quillo domains rm <domain> [--site <name>]\n";
  // err is a part of the expected message. Tracker is already full when docs.example.com is tried
  // there, yet the answer names the other site and not the limit.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"domains"}, usage},
      {{"domains", "list"}, usage},
      {{"domains", "ls", "extra", "--site", "notes"}, usage},
      {{"domains", "add", "--site", "notes"}, usage},
      {{"domains", "add", "", "--site", "notes"}, usage},
      {{"domains", "rm", "a.com", "b.com", "--site", "notes"}, usage},
      {{"domains", "add", "docs.example.com", "--site", "tracker"},
       "The domain \"docs.example.com\" is used by another site."},
      {{"domains", "add", "d6.example.com", "--site", "tracker"},
       "The site \"tracker\" has 5 domains, the most your plan allows."},
      {{"domains", "add", "not a domain", "--site", "notes"},
       "That is not a domain name: \"not a domain\". Write it like docs.example.com."},
      {{"domains", "rm", "gone.example.com", "--site", "notes"},
       "The site \"notes\" has no domain \"gone.example.com\"."},
      {{"domains", "ls", "--site", "missing"}, "The site \"missing\" wasn't found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    emu_.clearRequests();
    RunResult r = quillo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Wrong arguments are caught by the program itself before a request goes out; the other
    // messages are the service's answers.
    if (c.err == usage) {
      EXPECT_TRUE(emu_.requests().empty());
    }
  }
}

}  // namespace
}  // namespace quillo::e2e
