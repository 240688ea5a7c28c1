/*
 * Tests the option parser through a sample option set, built anew for each case because stored
 * values and the record of given options last as long as the set. Cases feed in words and compare
 * the variables, the leftover words, the error text and the exact output on the error stream.
 * Further tests pin the layout of the summary, the list and optional boolean values, and the
 * parsing of options mixed with positional words.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillo::base {
namespace {

using Words = std::vector<std::string>;

// An option set like the deploy command's, with every kind of option.
struct DeployFlags {
  // Declared before the set, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  std::ostringstream errw;
  FlagSet fs{"deploy", errw};
  std::string site;
  std::string message;
  bool json = false;
  bool yes = false;
  // The definition below overwrites this 0 with 3, so a test that sees 3 knows that the default
  // was stored.
  int retries = 0;
  std::chrono::nanoseconds wait{};
  listFlag emails;
  optBool activate;

  // The set keeps pointers to the members of this very object. A copy would point at the
  // original's members, but FlagSet can't be copied and so neither can this struct.
  DeployFlags() {
    fs.stringVar(&site, "site", "", "site `name`");
    fs.stringVar(&message, "message", "", "deploy message");
    fs.boolVar(&json, "json", false, "print JSON");
    fs.boolVar(&yes, "y", false, "answer yes");
    fs.intVar(&retries, "retries", 3, "how often to retry");
    fs.durationVar(&wait, "wait", std::chrono::seconds(5), "pause between tries");
    // Custom values take no default argument; an empty list gives an empty text and so no default
    // in the summary.
    fs.var(&emails, "email", "let in this `address` (repeatable)");
    fs.var(&activate, "activate", "make the deploy live");
  }
};

TEST(FlagSet, OneOrTwoDashesAndBothValueForms) {
  DeployFlags f;
  // Mixes one and two dashes, values after "=" and values in the next word; "0x10" also goes
  // through the hexadecimal branch.
  ASSERT_TRUE(f.fs.parse({"-site", "a", "--message=hello world", "--json", "-y=false", "--retries",
                          "0x10", "-wait=1.5s", "dist", "--json=false"})
                  .ok());
  EXPECT_EQ(f.site, "a");
  EXPECT_EQ(f.message, "hello world");
  EXPECT_TRUE(f.json);  // parsing stopped at "dist"
  EXPECT_FALSE(f.yes);
  EXPECT_EQ(f.retries, 16);
  EXPECT_EQ(f.wait, std::chrono::milliseconds(1500));
  // The word that stops the parse stays in the list, along with everything after it.
  EXPECT_EQ(f.fs.args(), (Words{"dist", "--json=false"}));
  EXPECT_TRUE(f.fs.isSet("site"));
  // "-y=false" counts as given although it stores the value that y already had.
  EXPECT_TRUE(f.fs.isSet("y"));
  EXPECT_FALSE(f.fs.isSet("email"));
  EXPECT_EQ(f.errw.str(), "");
}

TEST(FlagSet, DefaultsAreStoredAtDefinition) {
  DeployFlags f;
  EXPECT_EQ(f.retries, 3);
  EXPECT_EQ(f.wait, std::chrono::seconds(5));
  EXPECT_FALSE(f.activate.value.has_value());
  // An empty word list is a success that stores nothing.
  ASSERT_TRUE(f.fs.parse({}).ok());
  EXPECT_EQ(f.fs.args(), Words{});
  // The variable holds 3, but only from its definition: isSet() is what tells a default from a
  // given value.
  EXPECT_FALSE(f.fs.isSet("retries"));
}

TEST(FlagSet, ValueWordMayBeginWithADash) {
  DeployFlags f;
  // "--message" needs a value and takes "-x" from the next word, while "--site=" already has one,
  // the empty text, and so leaves "rest" alone.
  ASSERT_TRUE(f.fs.parse({"--message", "-x", "--site=", "rest"}).ok());
  EXPECT_EQ(f.message, "-x");
  EXPECT_EQ(f.site, "");
  EXPECT_TRUE(f.fs.isSet("site"));
  EXPECT_EQ(f.fs.args(), Words{"rest"});
}

TEST(FlagSet, BooleanSpellings) {
  struct Case {
    std::string word;
    bool want;
  };
  const Case cases[] = {{"--json", true},       {"--json=true", true},   {"--json=1", true},
                        {"--json=t", true},     {"--json=T", true},      {"--json=TRUE", true},
                        {"--json=True", true},  {"--json=false", false}, {"--json=0", false},
                        {"--json=f", false},    {"--json=F", false},     {"--json=FALSE", false},
                        {"--json=False", false}};
  for (const auto& c : cases) {
    DeployFlags f;
    // Set after the definitions stored their defaults, and to the opposite of the wanted result,
    // so that an option without effect would fail the case.
    f.json = !c.want;
    ASSERT_TRUE(f.fs.parse({c.word}).ok()) << c.word;
    EXPECT_EQ(f.json, c.want) << c.word;
  }
}

// Were "false" taken as the value, json would be false and no word would be left over.
TEST(FlagSet, BooleanDoesNotTakeTheNextWord) {
  DeployFlags f;
  ASSERT_TRUE(f.fs.parse({"--json", "false"}).ok());
  EXPECT_TRUE(f.json);
  EXPECT_EQ(f.fs.args(), Words{"false"});
}

TEST(FlagSet, DoubleDashAndSingleDash) {
  {
    DeployFlags f;
    // No option named "yes" is defined here, so reading on past the "--" would fail with an error.
    ASSERT_TRUE(f.fs.parse({"--json", "--", "--yes", "x"}).ok());
    EXPECT_EQ(f.fs.args(), (Words{"--yes", "x"}));  // "--" consumed, the rest left alone
  }
  {
    DeployFlags f;
    // Unlike "--", a single dash is not consumed: it is the first positional word and stops the
    // parse before --json.
    ASSERT_TRUE(f.fs.parse({"-", "--json"}).ok());
    EXPECT_FALSE(f.json);
    EXPECT_EQ(f.fs.args(), (Words{"-", "--json"}));
  }
}

TEST(FlagSet, ErrorsNameTheOptionAndPrintTheSummary) {
  struct Case {
    Words words;
    std::string want;
  };
  // The cases cover unknown names, a missing value, texts that the value refuses and malformed
  // dashes. The message shows the name with one dash however it was written, but bad syntax
  // repeats the whole word. "--json=" fails because an empty value was given, which is not the
  // same as leaving it out; "5" fails as a duration because it has no unit.
  const Case cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"-nope=1"}, "flag provided but not defined: -nope"},
      {{"--site"}, "flag needs an argument: -site"},
      {{"-json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
      {{"--json="}, "invalid boolean value \"\" for -json: parse error"},
      {{"--retries", "many"}, "invalid value \"many\" for flag -retries: parse error"},
      {{"--retries=99999999999"},
       "invalid value \"99999999999\" for flag -retries: value out of range"},
      {{"--wait", "5"}, "invalid value \"5\" for flag -wait: parse error"},
      {{"--activate=yes"}, "invalid boolean value \"yes\" for -activate: parse error"},
      {{"---json"}, "bad flag syntax: ---json"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    DeployFlags f;
    Error err = f.fs.parse(c.words);
    EXPECT_EQ(err.kind(), ErrorKind::other) << c.want;
    EXPECT_EQ(err.text(), c.want);
    // Can be printed after the failure and still match, because the summary shows the defaults
    // recorded at definition, not the current values.
    std::ostringstream summary;
    f.fs.printDefaults(summary);
    EXPECT_EQ(f.errw.str(), c.want + "\nUsage of deploy:\n" + summary.str());
  }
}

TEST(FlagSet, HelpPrintsTheSummaryAndFails) {
  for (std::string word : {"-h", "-help", "--help", "--h"}) {
    DeployFlags f;
    // "--yes" is not defined in this set, so the help error also shows that parsing stopped before
    // reaching it.
    Error err = f.fs.parse({"--json", word, "--yes"});
    EXPECT_EQ(err.text(), "flag: help requested") << word;
    std::ostringstream summary;
    f.fs.printDefaults(summary);
    // The stream starts with the heading: "flag: help requested" is only returned, never written.
    EXPECT_EQ(f.errw.str(), "Usage of deploy:\n" + summary.str());
  }
  // A set that defines "h" itself gets the option, not help.
  std::ostringstream errw;
  FlagSet fs("x", errw);
  bool human = false;
  // With this definition the lookup succeeds and the built-in meaning of "-h" is not reached.
  fs.boolVar(&human, "h", false, "human sizes");
  ASSERT_TRUE(fs.parse({"-h"}).ok());
  EXPECT_TRUE(human);
}

TEST(FlagSet, PrintDefaultsLayout) {
  DeployFlags f;
  std::ostringstream out;
  f.fs.printDefaults(out);
  // The options come out sorted by name, not in the order of definition. "address" and "name" come
  // from the back-quotes in the usage texts, and activate has no type word because it stands
  // alone. Only "-y" is short enough to keep its text on the same line. Defaults appear for
  // retries and wait alone, as the others are empty or false.
  EXPECT_EQ(out.str(),
            "  -activate\n"
            "    \tmake the deploy live\n"
            "  -email address\n"
            "    \tlet in this address (repeatable)\n"
            "  -json\n"
            "    \tprint JSON\n"
            "  -message string\n"
            "    \tdeploy message\n"
            "  -retries int\n"
            "    \thow often to retry (default 3)\n"
            "  -site name\n"
            "    \tsite name\n"
            "  -wait duration\n"
            "    \tpause between tries (default 5s)\n"
            "  -y\tanswer yes\n");
}

TEST(FlagSet, PrintDefaultsQuotesStringDefaultsAndIndentsLines) {
  std::ostringstream errw;
  FlagSet fs("init", errw);
  std::string dir, access;
  bool force = true;
  int n = 0;
  listFlag domains;
  // Filled before var() is called, since the default text is taken at that moment.
  domains.items = {"a.io", "b.io"};
  fs.stringVar(&dir, "d", ".", "the folder");
  // The line break in the usage text must be followed by the same indent as the first line.
  fs.stringVar(&access, "access", "public", "who may open it:\npublic or org");
  fs.boolVar(&force, "force", true, "overwrite");
  fs.intVar(&n, "n", 0, "count");
  fs.var(&domains, "domain", "allowed domain");
  std::ostringstream out;
  fs.printDefaults(out);
  // The string defaults are in quotes, the list and the boolean are not, and n shows none because
  // 0 is its zero. "-d string" goes over two lines because the type word counts towards the
  // length.
  EXPECT_EQ(out.str(),
            "  -access string\n"
            "    \twho may open it:\n"
            "    \tpublic or org (default \"public\")\n"
            "  -d string\n"
            "    \tthe folder (default \".\")\n"
            "  -domain value\n"
            "    \tallowed domain (default a.io,b.io)\n"
            "  -force\n"
            "    \toverwrite (default true)\n"
            "  -n int\n"
            "    \tcount\n");
}

TEST(ListFlag, SplitsAndAppends) {
  DeployFlags f;
  // The first value gives two items with the space trimmed, the second adds one, and the last has
  // only blanks around a comma and adds none.
  ASSERT_TRUE(f.fs.parse({"--email", "a@x.io, b@x.io", "--email=c@x.io", "--email", " , "}).ok());
  EXPECT_EQ(f.emails.items, (Words{"a@x.io", "b@x.io", "c@x.io"}));
  EXPECT_EQ(f.emails.str(), "a@x.io,b@x.io,c@x.io");
  // Says that the option was given, not that it added items: it would hold for " , " alone as
  // well.
  EXPECT_TRUE(f.fs.isSet("email"));
}

TEST(OptBool, AbsentUnlessGiven) {
  struct Case {
    Words words;
    std::optional<bool> want;
  };
  // A plain bool could not tell the first case from the third, as both would read false.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--activate"}, true},
      {{"--activate=false"}, false},
      {{"-activate=1"}, true},
  };
  for (const auto& c : cases) {
    DeployFlags f;
    ASSERT_TRUE(f.fs.parse(c.words).ok());
    EXPECT_EQ(f.activate.value, c.want);
  }
  // Checks the text form directly: absent is empty, while an explicit false is "false".
  optBool b;
  EXPECT_EQ(b.str(), "");
  b.value = false;
  EXPECT_EQ(b.str(), "false");
}

TEST(ParseInterspersed, PositionalWordsAnywhere) {
  struct Case {
    Words words;
    Words positional;
    std::string site;
    bool json;
  };
  // Each case lists the words, the positional words expected from them, and what site and json
  // must hold afterwards. In the last one both "--" are consumed, each protecting only the word
  // after it: "--json" and "--site" become positional, and "s" follows as an ordinary word, so
  // neither option is set.
  const Case cases[] = {
      {{}, {}, "", false},
      {{"dist"}, {"dist"}, "", false},
      {{"dist", "--site", "s", "--json"}, {"dist"}, "s", true},
      {{"--site", "s", "a", "--json", "b"}, {"a", "b"}, "s", true},
      {{"a", "b", "c"}, {"a", "b", "c"}, "", false},
      {{"-", "--json"}, {"-"}, "", true},
      // The word after a lone "--" is positional, then options resume.
      {{"--", "-weird-dir", "--json"}, {"-weird-dir"}, "", true},
      {{"--json", "--"}, {}, "", true},
      {{"a", "--", "--", "--site=x"}, {"a", "--"}, "x", false},
      {{"--", "--json", "--", "--site", "s"}, {"--json", "--site", "s"}, "", false},
  };
  for (const auto& c : cases) {
    DeployFlags f;
    auto got = parseInterspersed(f.fs, c.words);
    ASSERT_TRUE(got.has_value()) << testing::PrintToString(c.words);
    EXPECT_EQ(*got, c.positional) << testing::PrintToString(c.words);
    EXPECT_EQ(f.site, c.site) << testing::PrintToString(c.words);
    EXPECT_EQ(f.json, c.json) << testing::PrintToString(c.words);
  }
}

TEST(ParseInterspersed, OptionsInEveryPassCount) {
  DeployFlags f;
  auto got = parseInterspersed(f.fs, {"--email", "a@x.io", "dir", "--email", "b@x.io", "-y"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Words{"dir"});
  EXPECT_EQ(f.emails.items, (Words{"a@x.io", "b@x.io"}));
  EXPECT_TRUE(f.yes);
  EXPECT_TRUE(f.fs.isSet("email"));
  EXPECT_TRUE(f.fs.isSet("y"));
  // Names not given in either pass stay unset.
  EXPECT_FALSE(f.fs.isSet("json"));
}

TEST(ParseInterspersed, ErrorAfterAPositionalWord) {
  DeployFlags f;
  // The first pass succeeds and yields "dist"; the second fails on --bogus. The caller then gets
  // only the error, not the words gathered so far.
  auto got = parseInterspersed(f.fs, {"dist", "--bogus"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "flag provided but not defined: -bogus");
}

}  // namespace
}  // namespace quillo::base
