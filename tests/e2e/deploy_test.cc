// Deploy, plan and apply as a user runs them: the real quillo against a real emulator, on a
// small site folder that each test builds for itself.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/e2e/harness.h"

namespace quillo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the command line end to end and checks three sides of each run: exit status and printed
// text, the page a visitor then gets, and the requests or deploys the emulator recorded. The
// fixture gives a test its own emulator, home folder and work folder, with a three-page site
// written under the work folder before the body starts. Test bodies change files through the write
// helper, run commands through the quillo helper, then read the outcome back through fetch,
// deploys or requestsEndingIn. State builds up within one test, in the emulator, in git and in a
// saved plan, so the order of the runs matters.
class Deploy : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, and googletest then does not run the test body, so a
    // build without the binary reports skips and not failures.
    if (!haveQuillo()) GTEST_SKIP() << "quillo was not built";
    site_ = work_.path() + "/site";
    // These three files are the baseline for the counts below: "3 files" in the expected output
    // means exactly these, and a test that adds one expects 4.
    write("index.html", "<!doctype html><link href=\"/css/style.css\"><h1>Notes</h1>");
    write("about.html", "<h1>About</h1>");
    write("css/style.css", "h1 { color: #0a7a5c; }");
  }

  // Replaces the whole file, so a second write to the same path is how a test makes a changed
  // page. Missing parent folders are created first, since a stream can't open a file in a folder
  // that doesn't exist.
  void write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(site_) / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before a following command can read it. Binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << text;
  }

  // Starts from the home's environment for this emulator and adds the emulator's default key as
  // the token, so commands run signed in without a login step. Returned by value: a test can add
  // variables such as CI to its copy without affecting other runs.
  Env env() {
    Env e = home_.env(emu_);
    e["QUILLO_TOKEN"] = emu_.defaultKey();
    return e;
  }

  // Runs without a terminal and with empty input. The default folder is the parent of the site,
  // which is why tests pass "site" as the directory; pass cwd to run from somewhere else.
  RunResult quillo(std::vector<std::string> args, const std::string& cwd = "",
                   const Env& extra = {}) {
    Env e = env();
    // Applied last, so a variable in extra replaces one of the same name from env().
    for (const auto& [k, v] : extra) e[k] = v;
    return runQuillo(e, std::move(args), "", cwd.empty() ? work_.path() : cwd);
  }

  // Runs git inside the site folder, not the work folder. ASSERT_EQ needs a void function and
  // leaves only this helper when it fails: the calling test is marked failed but goes on to its
  // next line.
  void git(std::vector<std::string> args) {
    // Identity, branch name and signing are fixed here because the run gets a HOME of its own,
    // without the developer's settings. The branch must be main, as tests look for "git: main ".
    // Git takes -c options before the subcommand, so args are appended after them.
    std::vector<std::string> all{"-c", "user.email=dev@example.com", "-c", "user.name=Dev",
                                 "-c", "init.defaultBranch=main",    "-c", "commit.gpgsign=false"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = runProgram("/usr/bin/git", {{"HOME", home_.path()}}, all, "", site_);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Stages new, changed and deleted files alike, so the work tree has no uncommitted changes
  // afterwards. Git refuses a commit with nothing to record, so write something first.
  void commitAll(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

  // The page at `path` of the site's own address.
  std::pair<int, std::string> fetch(const std::string& site, const std::string& path) {
    Page page = visit(emu_.siteURL(site) + path);
    return {page.status, page.body};
  }

  // The site's deploys as the service lists them, newest first.
  json deploys(const std::string& site) {
    // Asks the service directly, not through quillo, so what a test reads here does not depend on
    // the program under test.
    httplib::Client cl("127.0.0.1", emu_.port());
    httplib::Headers h{{"Authorization", "Bearer " + emu_.defaultKey()}};
    auto res = cl.Get("/v1/quillo/sites/" + site + "/deploys?limit=10", h);
    // No answer or a status other than 200 becomes an empty list, so check the list's size before
    // reading list[0].
    if (!res || res->status != 200) return json::array();
    return json::parse(res->body, nullptr, false)["deploys"];
  }

  // Requests whose path ends with `suffix`.
  std::vector<json> requestsEndingIn(const std::string& suffix) {
    std::vector<json> out;
    for (const auto& r : emu_.requests()) {
      std::string p = r["path"];
      // The length is compared first because the sizes are unsigned: for a path shorter than the
      // suffix, the subtraction below would wrap to a huge offset and compare would throw.
      // Matching the end keeps two calls apart: "/deploys" does not match a path ending in
      // "/deploys:plan".
      if (p.size() >= suffix.size() &&
          p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(r);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the work and home folders go before the emulator
  // does.
  Emulator emu_;
  Home home_;
  TempDir work_;
  std::string site_;
};

// Three deploys of the same folder to one site: 3 files uploaded, then 0, then 1. The file count
// stays at 3 throughout, because it counts what the deploy holds and not what was sent.
TEST_F(Deploy, FirstUploadsEverythingThenNothingThenTheOneChange) {
  RunResult first = quillo({"deploy", "site", "--site", "notes", "--create", "--prod"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("notes  (new site)"));
  EXPECT_THAT(first.out, HasSubstr("Files      + 3 added"));
  EXPECT_THAT(first.out, HasSubstr(": 3 files, 3 uploaded\n"));
  EXPECT_THAT(first.out, HasSubstr("live at " + emu_.siteURL("notes") + "\n"));
  // ESC followed by [ begins a terminal control sequence; output that is captured and not shown on
  // a terminal must hold none.
  EXPECT_THAT(first.out, Not(HasSubstr("\x1b[")));
  EXPECT_EQ(first.err, "");
  auto [status, body] = fetch("notes", "about.html");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "<h1>About</h1>");

  RunResult second = quillo({"deploy", "site", "--site", "notes", "--prod"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("no changes (3 files)   (nothing to upload"));
  EXPECT_THAT(second.out, HasSubstr(": 3 files, 0 uploaded\n"));

  write("about.html", "<h1>About us</h1>");
  RunResult third = quillo({"deploy", "site", "--site", "notes", "--prod"});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_THAT(third.out, HasSubstr("~ 1 changed"));
  EXPECT_THAT(third.out, HasSubstr(": 3 files, 1 uploaded\n"));
  EXPECT_EQ(fetch("notes", "about.html").second, "<h1>About us</h1>");
}

// The config file asks for activation in all three runs, yet the branch decides: main goes live,
// feature-x gives a preview, and --prod on feature-x goes live again.
TEST_F(Deploy, GitBranchDecidesLiveOrPreview) {
  // The site name comes from this file, which is why the deploys in this test pass no --site.
  write("quillo.json", R"({"site": "notes", "activate": true})");
  git({"init", "-q"});
  commitAll("First notes");

  RunResult onMain = quillo({"deploy", "site", "--create"});
  ASSERT_EQ(onMain.status, 0) << onMain.err;
  EXPECT_THAT(onMain.out, HasSubstr("git: main "));
  EXPECT_THAT(onMain.out, HasSubstr("Result     goes LIVE (branch main)"));
  EXPECT_THAT(onMain.out, HasSubstr("live at "));

  // The new branch starts from the commit just deployed, and the draft is committed, so the next
  // run differs from the live one by branch and content but has no uncommitted changes.
  git({"checkout", "-q", "-b", "feature-x"});
  write("about.html", "<h1>Draft</h1>");
  commitAll("Draft about page");
  RunResult preview = quillo({"deploy", "site"});
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_THAT(preview.err, HasSubstr("warning: branch feature-x is not main/master: deploying a "
                                     "preview. Use --prod to go live\n"));
  EXPECT_THAT(preview.out, HasSubstr("preview link only (branch feature-x; --prod goes live)"));
  EXPECT_THAT(preview.out, HasSubstr("\npreview http"));
  EXPECT_THAT(preview.out, Not(HasSubstr("live at")));
  EXPECT_EQ(fetch("notes", "about.html").second, "<h1>About</h1>") << "the live site is kept";

  // The message and ref come from git; the dirty state shows in both.
  write("about.html", "<h1>Draft 2</h1>");
  // The edit just before is left uncommitted on purpose. The expected message therefore still
  // carries the subject of the last commit, "Draft about page", followed by the branch and the
  // marker for uncommitted changes.
  RunResult prod = quillo({"deploy", "site", "--prod"});
  ASSERT_EQ(prod.status, 0) << prod.err;
  EXPECT_THAT(prod.err, Not(HasSubstr("warning")));
  EXPECT_THAT(prod.out, HasSubstr("live at "));
  json list = deploys("notes");
  // Stops the test here when the list is empty, since the next lines index its first entry.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["message"], "Draft about page (feature-x) [uncommitted changes]");
  EXPECT_THAT(list[0]["sourceRef"].get<std::string>(), ::testing::EndsWith("+dirty"));
  EXPECT_EQ(fetch("notes", "about.html").second, "<h1>Draft 2</h1>");
}

// The message limit is 1024 bytes and the ref limit 256. The three-byte character takes bytes 1023
// to 1025, so a plain cut at 1024 would keep two of its three bytes; the whole character is
// dropped and 1022 bytes remain. The 300-byte ref is plain ASCII and is cut to exactly 256.
TEST_F(Deploy, LongMessagesAreCutWithoutSplittingACharacter) {
  // 1022 ASCII bytes, then a three-byte character across byte 1024, then more.
  std::string subject = std::string(1022, 'a') + "\xe2\x82\xac" + std::string(500, 'b');
  RunResult r = quillo({"deploy", "site", "--site", "notes", "--create", "--message", subject,
                        "--ref", std::string(300, 'r')});
  ASSERT_EQ(r.status, 0) << r.err;
  json list = deploys("notes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["message"], std::string(1022, 'a'));
  EXPECT_EQ(list[0]["sourceRef"], std::string(256, 'r'));
}

// With --json the readable report moves to standard error, so a script can parse standard output
// whole.
TEST_F(Deploy, JSONResultAloneOnStandardOutput) {
  RunResult r = quillo({"deploy", "site", "--site", "notes", "--create", "--prod", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The last argument turns exceptions off: bad input gives a discarded value, which the next line
  // checks. Other text before or after the object would make the parse fail too.
  json j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["site"], "notes");
  EXPECT_EQ(j["activated"], true);
  EXPECT_EQ(j["files"], 3);
  EXPECT_EQ(j["uploaded"], 3);
  EXPECT_EQ(j["reused"], 0);
  EXPECT_EQ(j["url"], emu_.siteURL("notes"));
  // This test never runs git init in the site folder, so there is no branch to report and the key
  // is left out, not set to an empty value.
  EXPECT_FALSE(j.contains("branch"));
  EXPECT_THAT(r.err, HasSubstr("notes  (new site)"));
  EXPECT_THAT(r.err, HasSubstr("live at "));
}

// The second deploy goes to a different site, so this shows two things: stored content survives a
// restart, and it is shared between sites. Of the 4 files, 3 were stored for notes and 1 is new.
TEST_F(Deploy, ContentHeldBeforeARestartIsNotSentAgain) {
  ASSERT_EQ(quillo({"deploy", "site", "--site", "notes", "--create", "--prod"}).status, 0);
  emu_.restart();
  write("new.html", "<h1>New</h1>");
  RunResult r = quillo({"deploy", "site", "--site", "other", "--create", "--prod", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["files"], 4);
  EXPECT_EQ(j["uploaded"], 1);  // the new page alone: the rest was stored before the restart
}

// The same kind of risky deploy is run four ways. At a terminal the answer decides; with CI set,
// or without a terminal, the deploy goes ahead unasked.
TEST_F(Deploy, RiskyChangeAsksOnlyAtATerminal) {
  // A new site that becomes public is a risk.
  Env e = env();
  RunResult no =
      runQuilloTerminal(e, {"deploy", "site", "--site", "notes", "--create", "--access", "public"},
                        "n\n", work_.path());
  EXPECT_EQ(no.status, 1);
  // The line ends are \r\n here because a terminal turns each newline written to it into that
  // pair. Runs without a terminal are matched with a bare \n.
  EXPECT_THAT(no.out, HasSubstr("This is a risky change: the site becomes public.\r\n"
                                "Continue? [y/N] "));
  EXPECT_THAT(no.out, HasSubstr("not deployed"));
  // Exit status 1 alone would not show that the refusal came in time; the emulator's request list
  // shows that no deploy was started.
  EXPECT_TRUE(requestsEndingIn("/deploys").empty()) << "nothing was begun";

  RunResult yes =
      runQuilloTerminal(e, {"deploy", "site", "--site", "notes", "--create", "--access", "public"},
                        "yes\n", work_.path());
  EXPECT_EQ(yes.status, 0) << yes.out;
  EXPECT_THAT(yes.out, HasSubstr(": 3 files, 3 uploaded"));
  EXPECT_THAT(yes.out, HasSubstr("access set to public"));

  write("new.html", "<p>new</p>");
  Env ci = e;
  // Still a terminal, now with CI set and no answer supplied: the question must not appear, since
  // nobody would be there to reply.
  ci["CI"] = "1";
  RunResult inCI =
      runQuilloTerminal(ci, {"deploy", "site", "--site", "other", "--create", "--access", "public"},
                        "", work_.path());
  EXPECT_EQ(inCI.status, 0) << inCI.out;
  EXPECT_THAT(inCI.out, Not(HasSubstr("Continue?")));

  RunResult piped =
      runQuillo(e, {"deploy", "site", "--site", "third", "--create", "--access", "public"}, "n\n",
                work_.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_THAT(piped.out + piped.err, Not(HasSubstr("Continue?")));
}

// The first run shows that the progress line exists; the other two show that --json and CI each
// switch it off, even at a terminal.
TEST_F(Deploy, ProgressLineOnlyOnATerminalWithoutJSONOrCI) {
  Env e = env();
  RunResult tty = runQuilloTerminal(e, {"deploy", "site", "--site", "notes", "--create", "--yes"},
                                    "", work_.path());
  ASSERT_EQ(tty.status, 0) << tty.out;
  // A carriage return plus ESC[2K goes back to the start of the line and erases it, so each update
  // overwrites the one before. The same sequence must come right before the result, or remains of
  // the progress text would be left on that line.
  EXPECT_THAT(tty.out, HasSubstr("\r\x1b[2KUploading 3/3 files, "));
  EXPECT_THAT(tty.out, HasSubstr("\r\x1b[2Kdeploy ")) << "erased before the result";

  // Changes a page so that this run has something to upload; otherwise a missing progress line
  // would prove nothing. The CI run below does the same with v3.
  write("about.html", "<h1>v2</h1>");
  RunResult asJSON =
      runQuilloTerminal(e, {"deploy", "site", "--site", "notes", "--json"}, "", work_.path());
  ASSERT_EQ(asJSON.status, 0) << asJSON.out;
  EXPECT_THAT(asJSON.out, Not(HasSubstr("Uploading")));

  write("about.html", "<h1>v3</h1>");
  Env ci = e;
  ci["CI"] = "true";
  RunResult inCI = runQuilloTerminal(ci, {"deploy", "site", "--site", "notes"}, "", work_.path());
  ASSERT_EQ(inCI.status, 0) << inCI.out;
  EXPECT_THAT(inCI.out, Not(HasSubstr("Uploading")));
}

// Follows a plan through its life: saved by plan, used by apply, and removed once the apply
// succeeds. The site is created first because plan is run here against an existing site.
TEST_F(Deploy, PlanThenApplyDeploysExactlyThePlan) {
  RunResult made = quillo({"sites", "create", "notes"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult plan = quillo({"plan", "site", "--site", "notes", "--prod"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  std::string planFile = work_.path() + "/.quillo/plan.json";
  EXPECT_THAT(plan.out, HasSubstr("Home page  "));
  EXPECT_THAT(plan.out, HasSubstr("✓ within "));
  EXPECT_THAT(plan.out,
              HasSubstr("\nSaved " + planFile + ". Run `quillo apply` to deploy exactly this.\n"));
  struct stat st {};
  ASSERT_EQ(stat(planFile.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the plan can be read and written
  // by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string gitignore = work_.path() + "/.quillo/.gitignore";
  // Opens the file afresh on each call, so the lambda sees what the latest plan wrote. A missing
  // file reads as an empty string, which the comparisons reject.
  auto ignoreText = [&gitignore] {
    std::ifstream gi(gitignore);
    std::stringstream text;
    text << gi.rdbuf();
    return text.str();
  };
  EXPECT_EQ(ignoreText(), "*\n");
  // A plan leaves the .gitignore alone only when it is exactly as a plan writes it.
  for (mode_t mode : {0644, 0600}) {
    // Each pass spoils one property and leaves the other right: 0644 comes with the wrong text,
    // 0600 with the right text. Both must end as "*\n" with mode 0644, so checking only the text
    // or only the mode would fail one pass.
    std::ofstream(gitignore) << (mode == 0644 ? "!plan.json\n" : "*\n");
    ASSERT_EQ(::chmod(gitignore.c_str(), mode), 0);
    RunResult replan = quillo({"plan", "site", "--site", "notes", "--prod"});
    ASSERT_EQ(replan.status, 0) << replan.err;
    EXPECT_EQ(ignoreText(), "*\n");
    ASSERT_EQ(stat(gitignore.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << std::oct << mode;
  }
  // Three plans have run by now. Their own requests end in "/deploys:plan" and are not counted
  // here.
  EXPECT_TRUE(requestsEndingIn("/deploys").empty()) << "plan changes nothing";

  RunResult apply = quillo({"apply"});
  ASSERT_EQ(apply.status, 0) << apply.err;
  EXPECT_THAT(apply.out, HasSubstr(": 3 files, 3 uploaded\n"));
  EXPECT_THAT(apply.out, HasSubstr("live at "));
  // A plan is good for one apply: success deletes the file, so the second apply finds nothing and
  // exits with 1.
  EXPECT_FALSE(fs::exists(planFile));
  RunResult again = quillo({"apply"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("no saved plan here: run `quillo plan` first"));
}

// The folder is scanned while git is read: the lines still come in the order of the steps, and
// a program file is refused (the first in path order) before anything is planned.
TEST_F(Deploy, PlanPrintsGitScanWarningsAndSkippedInOrderThenRefusesAProgram) {
  ASSERT_EQ(quillo({"sites", "create", "notes"}).status, 0);
  git({"init", "-q"});
  commitAll("first");
  // Written in the opposite order to their paths, so that naming a/setup.exe in the error can't
  // come from creation order.
  write("b/tool.exe", "MZ");
  write("a/setup.exe", "MZ");
  write(".env", "KEY=1");
  // A relative link target is resolved from the link's own folder, so this points at the site's
  // index.html. It is a working link and is still skipped with a warning.
  ASSERT_EQ(::symlink("index.html", (site_ + "/link.html").c_str()), 0);
  RunResult plan = quillo({"plan", "site", "--site", "notes"});
  EXPECT_EQ(plan.status, 1);
  EXPECT_THAT(plan.out, HasSubstr("git: main "));
  // Needed before the comparison below: find gives npos, the largest value, when the text is
  // missing, and the less-than check would then pass.
  ASSERT_NE(plan.out.find("Skipped "), std::string::npos) << plan.out;  // .env and .git/
  EXPECT_LT(plan.out.find("git: main "), plan.out.find("Skipped ")) << plan.out;
  EXPECT_THAT(plan.err, HasSubstr("warning: skipping symlink link.html\n"));
  EXPECT_THAT(plan.err, HasSubstr("quillo doesn't host installers or programs: a/setup.exe"));
  EXPECT_TRUE(requestsEndingIn("/deploys:plan").empty()) << "nothing planned";
}

// Here the current folder is the site itself, so a .quillo folder beside the command would land
// among the files to deploy. The plan goes to the cache folder instead, and apply run from the
// same folder finds it there.
TEST_F(Deploy, PlanInsideTheDeployedFolderIsSavedInTheCache) {
  ASSERT_EQ(quillo({"sites", "create", "notes"}).status, 0);
  RunResult plan = quillo({"plan", ".", "--site", "notes"}, site_);
  ASSERT_EQ(plan.status, 0) << plan.err;
  std::string cached = home_.cacheDir() + "/quillo/plan.json";
  EXPECT_THAT(plan.out, HasSubstr("\nSaved " + cached + ". "));
  EXPECT_FALSE(fs::exists(site_ + "/.quillo")) << "nothing that could be published";
  RunResult apply = quillo({"apply", "--json"}, site_);
  ASSERT_EQ(apply.status, 0) << apply.err;
  json j = json::parse(apply.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << apply.out;
  EXPECT_EQ(j["uploaded"], 3);
  // The plan was made without --prod, and apply takes no such flag here: whether to go live is
  // part of the saved plan.
  EXPECT_EQ(j["activated"], false);
  EXPECT_FALSE(fs::exists(cached));
}

// A plan holds for one state of the folder and of the live site. Each half changes one of the two
// after planning, and both get the same message.
TEST_F(Deploy, ApplyRefusedWhenTheFolderOrTheSiteMoved) {
  ASSERT_EQ(quillo({"deploy", "site", "--site", "notes", "--create", "--prod"}).status, 0);
  const std::string moved =
      "The folder or the live site changed since this plan. Run quillo plan again.\n";

  ASSERT_EQ(quillo({"plan", "site", "--site", "notes", "--prod"}).status, 0);
  write("css/style.css", "h1 { color: red; }");
  RunResult changed = quillo({"apply"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.err, moved);
  EXPECT_TRUE(fs::exists(work_.path() + "/.quillo/plan.json")) << "a failed apply keeps the plan";

  // Plans again with the new stylesheet in place, so from here the folder matches the plan. The
  // deploy that follows changes the live site alone, which makes it the only reason for the second
  // refusal.
  ASSERT_EQ(quillo({"plan", "site", "--site", "notes", "--prod"}).status, 0);
  ASSERT_EQ(quillo({"deploy", "site", "--site", "notes", "--prod", "--message", "other"}).status,
            0);
  RunResult redeployed = quillo({"apply"});
  EXPECT_EQ(redeployed.status, 1);
  EXPECT_EQ(redeployed.err, moved);

  // A plan file of another version is not applied.
  std::ofstream(work_.path() + "/.quillo/plan.json")
      << R"({"version": 2, "fingerprint": "x", "input": {"dir": "/", "site": "notes"}})";
  RunResult v2 = quillo({"apply"});
  EXPECT_EQ(v2.status, 1);
  EXPECT_THAT(v2.err,
              HasSubstr("plan.json is not a plan this quillo can apply: run `quillo plan` again"));
}

// The three pages are well over 10 bytes together, so the service reports a problem. Plan then
// exits with 1 but still prints its JSON, with the problems listed and no planFile key, and writes
// no file that a later apply could pick up.
TEST_F(Deploy, PlanWithProblemsSavesNothing) {
  // The default key belongs to the emulator's own user; a storage limit of 10 bytes refuses it.
  emu_.control("POST", "/_control/storage", {{"email", "dev@example.com"}, {"limit", 10}});
  RunResult made = quillo({"sites", "create", "notes"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult plan = quillo({"plan", "site", "--site", "notes", "--json"});
  EXPECT_EQ(plan.status, 1);
  json j = json::parse(plan.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << plan.out;
  EXPECT_FALSE(j.contains("planFile"));
  EXPECT_FALSE(j["plan"]["problems"].empty());
  EXPECT_THAT(plan.err, HasSubstr("this deploy would be refused"));
  EXPECT_FALSE(fs::exists(work_.path() + "/.quillo/plan.json"));
}

// The faults hit the POST to a deploy's own path, which comes after the upload. One failure is
// absorbed by a second try; two in a row use up both tries, so the run fails and the live page
// stays as it was.
TEST_F(Deploy, FinishIsTriedOnceMoreAfterAServerFailure) {
  ASSERT_EQ(quillo({"sites", "create", "notes"}).status, 0);
  emu_.fault({{"method", "POST"},
              {"path", "/v1/quillo/sites/notes/deploys/*"},
              {"status", 503},
              {"times", 1}});
  RunResult once = quillo({"deploy", "site", "--site", "notes", "--prod"});
  ASSERT_EQ(once.status, 0) << once.err;
  // Shows that the fault was really served. Without this check the test would also pass if the
  // path pattern matched nothing.
  EXPECT_THAT(emu_.log(), HasSubstr("fault: answered 503 to POST /v1/quillo/sites/notes/deploys/"));
  EXPECT_THAT(once.out, HasSubstr("live at "));

  // A dropped connection counts like a server failure.
  write("about.html", "<h1>dropped once</h1>");
  emu_.fault({{"method", "POST"},
              {"path", "/v1/quillo/sites/notes/deploys/*"},
              {"drop", true},
              {"times", 1}});
  RunResult dropped = quillo({"deploy", "site", "--site", "notes", "--prod"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_THAT(emu_.log(), HasSubstr("fault: dropped POST /v1/quillo/sites/notes/deploys/"));
  EXPECT_EQ(fetch("notes", "about.html").second, "<h1>dropped once</h1>");

  write("about.html", "<h1>v2</h1>");
  emu_.fault({{"method", "POST"},
              {"path", "/v1/quillo/sites/notes/deploys/*"},
              {"status", 500},
              {"times", 2}});
  RunResult twice = quillo({"deploy", "site", "--site", "notes", "--prod"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "Upload finished but we couldn't publish it; nothing changed. Try again.\n");
  EXPECT_EQ(fetch("notes", "about.html").second, "<h1>dropped once</h1>");
}

// The same refusal of the plan call is treated in two ways: deploy takes 404, 405 and 501 as a
// server without plans and carries on, while plan has nothing else to offer and fails.
TEST_F(Deploy, WithoutPlanSupportDeployGoesAheadButPlanFails) {
  ASSERT_EQ(quillo({"sites", "create", "notes"}).status, 0);
  const std::string planPath = "/v1/quillo/sites/notes/deploys:plan";
  for (int status : {404, 405, 501}) {
    // The status is part of the page, so each pass has new content, and the fetch at the end can't
    // be satisfied by the page an earlier pass put live.
    const std::string page = "<h1>planned by nobody: " + std::to_string(status) + "</h1>";
    write("about.html", page);
    emu_.fault({{"method", "POST"}, {"path", planPath}, {"status", status}, {"times", 1}});
    RunResult deployed = quillo({"deploy", "site", "--site", "notes", "--prod"});
    ASSERT_EQ(deployed.status, 0) << status << ": " << deployed.err;
    EXPECT_THAT(deployed.out, HasSubstr("This quillo server can't preview deploys yet; deploying "
                                        "without a plan.\n"))
        << status;
    EXPECT_EQ(fetch("notes", "about.html").second, page) << status;
  }

  // The site does exist; the 404 comes from the fault. A 404 to the plan command is reported as a
  // missing site, unlike in deploy above.
  emu_.fault({{"method", "POST"}, {"path", planPath}, {"status", 404}, {"times", 1}});
  RunResult planned = quillo({"plan", "site", "--site", "notes"});
  EXPECT_EQ(planned.status, 1);
  EXPECT_THAT(planned.err, HasSubstr("The site \"notes\" wasn't found."));
}

// Settings can come from quillo.json in the site folder or from a file named by -c or --config,
// and the output says which was used. The flag's path is relative to the current folder, so those
// files are written beside the site and are not deployed with it.
TEST_F(Deploy, SettingsAndAccessRuleFromFiles) {
  write("quillo.json", R"({"site": "notes", "access": "emails", "domains": ["Example.com"],
                           "settings": {"spa": true}})");
  RunResult fromFolder = quillo({"deploy", "site", "--create", "--prod"});
  ASSERT_EQ(fromFolder.status, 0) << fromFolder.err;
  EXPECT_THAT(fromFolder.out, HasSubstr("Access     uses the rule in quillo.json\n"
                                        "           unless the site ignores config files\n"));
  EXPECT_THAT(fromFolder.out, HasSubstr("\nSettings: from quillo.json\n"));
  EXPECT_THAT(fromFolder.out, HasSubstr("\naccess set to emails\n"));

  std::ofstream(work_.path() + "/serve.json") << R"({"settings": {"cleanUrls": false}})";
  // Neither the command nor serve.json names a site, yet the deploy still finds it: the flag
  // replaces where the settings come from, not the site name.
  RunResult fromFlag = quillo({"deploy", "site", "--prod", "-c", "serve.json"});
  ASSERT_EQ(fromFlag.status, 0) << fromFlag.err;
  EXPECT_THAT(fromFlag.out, HasSubstr("\nSettings: from --config\n"));
  EXPECT_THAT(fromFlag.out, HasSubstr("cleanUrls"));

  std::ofstream(work_.path() + "/bad.json")
      << R"({"settings": {"redirects": [{"from": "old", "to": "/", "status": 301}]}})";
  RunResult bad = quillo({"deploy", "site", "--prod", "--config", "bad.json"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("bad.json"));
}

// The first deploy has to come before the setting, since it creates the site. Afterwards the same
// config file is still accepted and the deploy succeeds, but the output must say that neither its
// settings nor its access rule took effect.
TEST_F(Deploy, SiteThatIgnoresConfigFilesSaysSo) {
  write("quillo.json", R"({"site": "notes", "access": "emails", "domains": ["example.com"],
                           "settings": {"spa": true}})");
  ASSERT_EQ(quillo({"deploy", "site", "--create", "--prod"}).status, 0);
  RunResult set = quillo({"settings", "set", "ignoreConfigFiles=true", "--site", "notes"});
  ASSERT_EQ(set.status, 0) << set.err;

  write("about.html", "<h1>v2</h1>");
  RunResult r = quillo({"deploy", "site", "--prod"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n! this site ignores config files: the settings you sent are not "
                               "used\n"));
  EXPECT_THAT(r.out, HasSubstr("\nThis site ignores config files; using the settings from "
                               "127.0.0.1\n"));
  EXPECT_THAT(r.out, HasSubstr("\nThis site ignores config files; the access rule in your config "
                               "was not applied\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("access set to")));
}

// Both sides of a mount are checked, and both only warn: the deploys still exit with 0. Both sites
// have to exist before the mount ties tracker to shell under app1.
TEST_F(Deploy, MountWarnings) {
  ASSERT_EQ(quillo({"sites", "create", "shell"}).status, 0);
  ASSERT_EQ(quillo({"sites", "create", "tracker"}).status, 0);
  emu_.control("POST", "/_control/mounts",
               {{"shell", "shell"}, {"prefix", "app1"}, {"site", "tracker"}});

  // Two files under the mounted prefix give the "2 file(s)" in the warning. Visitors to /app1/
  // reach tracker, so shell's own copies there are never served.
  write("app1/a.html", "a");
  write("app1/b.html", "b");
  RunResult shell = quillo({"deploy", "site", "--site", "shell", "--prod"});
  ASSERT_EQ(shell.status, 0) << shell.err;
  EXPECT_THAT(shell.out, HasSubstr("warning: 2 file(s) under app1/ can't be reached: the site "
                                   "mounted at /app1/ answers there.\n"));

  // One address lies under /app1/ and the other outside it; the warning names the outside one. The
  // two tags use different quotes, so the search for addresses has to handle both kinds.
  write("index.html",
        "<script src=\"/app1/main.js\"></script><script src='/assets/app.js'></script>");
  RunResult app = quillo({"deploy", "site", "--site", "tracker", "--prod"});
  ASSERT_EQ(app.status, 0) << app.err;
  EXPECT_THAT(app.out, HasSubstr("warning: index.html asks for /assets/app.js, outside /app1/. Was "
                                 "the app built with base /app1/? It would load the shell's "
                                 "file, or none.\n"));
}

// The same site name is tried without and then with --create: the first run fails and says how to
// go on, the second makes the site.
TEST_F(Deploy, MissingSiteNamesItselfAndCreateMakesIt) {
  RunResult missing = quillo({"deploy", "site", "--site", "nosuch"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, ::testing::StartsWith("The site \"nosuch\" wasn't found. Add --create "
                                                 "to make it, or run `quillo init`.\n"));
  // Two folders are one too many, so the command ends with its usage text.
  RunResult usage = quillo({"deploy", "a", "b"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_THAT(usage.err, HasSubstr("usage: quillo deploy [dir] [--site <name>]"));

  RunResult created = quillo({"deploy", "site", "--site", "nosuch", "--create"});
  ASSERT_EQ(created.status, 0) << created.err;
  // Without --prod, --activate or a config file, even the first deploy of a new site stays a
  // preview.
  EXPECT_THAT(created.out, HasSubstr("Result     preview link only (add --activate to go live)"));
  EXPECT_THAT(created.out, HasSubstr("\npreview http"));
}

}  // namespace
}  // namespace quillo::e2e
