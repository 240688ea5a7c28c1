/*
 * Checks the stored sign-in's JSON form, the reading of older and broken files, claim times from
 * tokens, and the checks on the credentials file itself. The first tests work on strings in
 * memory, with tokens built by jwtWith. The last one runs a table of file layouts through both
 * readCreds and credsWarnings in a temporary folder.
 */
#include "auth/creds.h"
#include "auth/jwt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/encoding.h"

namespace quillo::auth {
namespace {

// Builds a token with the three dot-separated parts that jwtClaims demands. The last part is a
// fixed text, since the claims are read without looking at it.
std::string jwtWith(const std::string& claimsJSON) {
  return base::base64URLEncode(R"({"alg":"none"})") + "." + base::base64URLEncode(claimsJSON) +
         ".sig";
}

TEST(Creds, FileFormKeepsOffsetsAndFractions) {
  creds c;
  c.Access = "a";
  c.Expires = *base::Time::parseRFC3339("2026-12-31T10:00:00.5+01:00");
  // Without a refresh token its member is left out, while the unset refresh time is still written,
  // as the first instant of year 1.
  EXPECT_EQ(
      c.toJSON(),
      R"({"access_token":"a","expires_at":"2026-12-31T10:00:00.5+01:00","refresh_expires_at":"0001-01-01T00:00:00Z"})");
  c.Refresh = "r";
  c.RefreshExpires = *base::Time::parseRFC3339("2027-01-30T09:00:00Z");
  EXPECT_EQ(
      c.toJSON(),
      R"({"access_token":"a","refresh_token":"r","expires_at":"2026-12-31T10:00:00.5+01:00","refresh_expires_at":"2027-01-30T09:00:00Z"})");
  creds back = parseCreds(c.toJSON());
  EXPECT_EQ(back.Access, "a");
  EXPECT_EQ(back.Refresh, "r");
  // Comparing the text and not the Unix seconds also shows that the half second and the +01:00
  // offset survive the round trip.
  EXPECT_EQ(back.Expires.rfc3339(), "2026-12-31T10:00:00.5+01:00");
  EXPECT_EQ(back.RefreshExpires.rfc3339(), "2027-01-30T09:00:00Z");
}

TEST(Creds, OlderAndBrokenFiles) {
  std::string tok = jwtWith(R"({"exp":1900000000,"email":"a@b.c"})");
  // The surrounding blanks and newline must be trimmed away, or they would become part of the
  // token.
  creds bare = parseCreds("  " + tok + "\n");
  EXPECT_EQ(bare.Access, tok);
  EXPECT_EQ(bare.Expires.unix(), 1900000000);
  EXPECT_TRUE(bare.Refresh.empty());
  EXPECT_TRUE(bare.RefreshExpires.isZero());

  // The opening brace selects the JSON branch, so the broken text gives an empty record and is not
  // taken for a bare token.
  EXPECT_TRUE(parseCreds("{broken").Access.empty());
  EXPECT_TRUE(parseCreds(R"({"refresh_token":"r"})").Access.empty());
  EXPECT_TRUE(parseCreds("").Access.empty());
}

TEST(Jwt, Claims) {
  // The fraction is cut off, not rounded: 1900000000.9 stays at 1900000000.
  EXPECT_EQ(jwtTime(jwtWith(R"({"exp":1900000000.9})"), "exp").unix(), 1900000000);
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":0})"), "exp").isZero());
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":-5})"), "exp").isZero());
  EXPECT_TRUE(jwtTime(jwtWith(R"({"exp":"1900000000"})"), "exp").isZero());
  // One part here and four parts on the next line both miss the required count of three.
  EXPECT_TRUE(jwtTime("not-a-jwt", "exp").isZero());
  EXPECT_TRUE(jwtTime("a.b.c.d", "exp").isZero());
  // Padding on the payload is tolerated.
  std::string padded =
      base::base64URLEncode("{}") + "." + base::base64URLEncode(R"({"email":"x@y.z"})") + "==.s";
  auto claims = jwtClaims(padded);
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ((*claims)["email"], "x@y.z");
}

TEST(TokenResp, ToCreds) {
  base::Time now = *base::Time::parseRFC3339("2026-12-31T10:00:00Z");
  std::string access = jwtWith(R"({"exp":1900000000})");
  std::string refresh = jwtWith(R"({"exp":1900000100})");
  // The lifetimes 300 and 3600 must win over the exp claims that both tokens also carry.
  tokenResp t{access, refresh, 300, 3600, "", ""};
  creds c = t.toCreds(now);
  EXPECT_EQ(c.Expires.unix(), now.unix() + 300);
  EXPECT_EQ(c.RefreshExpires.unix(), now.unix() + 3600);
  // With the lifetimes at zero the claims decide. The two exp values differ by 100 seconds, so
  // mixing up the tokens would show.
  t.ExpiresIn = 0;
  t.RefreshExpiresIn = 0;
  c = t.toCreds(now);
  EXPECT_EQ(c.Expires.unix(), 1900000000);
  EXPECT_EQ(c.RefreshExpires.unix(), 1900000100);
  // A token without dots has no claims to read, which leaves the refresh time unset.
  t.RefreshToken = "opaque";
  EXPECT_TRUE(t.toCreds(now).RefreshExpires.isZero());  // never lapses
}

// The credentials file is only read when it is a regular file, and the ways in which someone
// else could put a sign-in of his own in its place are warned about.
TEST(Creds, FileChecksAndWarnings) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that share a temporary folder apart.
  const fs::path root = fs::path(::testing::TempDir()) / ("creds-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    // Called once the file's folder exists with mode 0700; it puts the case's file there and may
    // loosen modes.
    std::function<void(const fs::path& file)> make;
    std::string read;  // the access token read, or the error's text with "{}" for the file
    std::vector<std::string> warnings;  // "{}" stands for the file, "{dir}" for its folder
  } cases[] = {
      {"no file", [](const fs::path&) {}, "", {}},
      {"a private file", [](const fs::path& f) { std::ofstream(f) << "tok"; }, "tok", {}},
      {"a file others may write",
       [](const fs::path& f) {
         std::ofstream(f) << "tok";
         // Set explicitly, because the mode of a newly made file depends on the umask. 0622 adds
         // write permission for group and others to 0600.
         fs::permissions(f, fs::perms(0622));
       },
       "tok",
       {"{} may be changed by other users (mode 0622). Run: chmod 600 {}"}},
      {"a folder others may write",
       [](const fs::path& f) {
         std::ofstream(f) << "tok";
         fs::permissions(f.parent_path(), fs::perms(0777));
       },
       "tok",
       {"{dir} may be changed by other users (mode 0777). Run: chmod 700 {dir}"}},
      {"a symbolic link",
       [](const fs::path& f) {
         std::ofstream(f.string() + ".real") << "tok";
         // The target is private, so the link itself is the only thing left to warn about.
         fs::permissions(f.string() + ".real", fs::perms(0600));
         fs::create_symlink(f.string() + ".real", f);
       },
       "tok",
       {"{} is a symbolic link: whoever can change it chooses whom quillo acts as. Run quillo "
        "login to keep your sign-in in a file of its own"}},
      {"a named pipe",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "error: {}: not a regular file (a named pipe)",
       {}},
      {"a link to /dev/zero",
       [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "error: {}: not a regular file (a device)",
       {"{} is a symbolic link: whoever can change it chooses whom quillo acts as. Run quillo "
        "login to keep your sign-in in a file of its own"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty tree, since a link or pipe left by the previous one would get
    // in the way.
    fs::remove_all(root);
    const fs::path file = tokenFile(root);
    fs::create_directories(file.parent_path());
    // Fixes the mode whatever the umask is, so a folder warning can come only from the case that
    // asks for it.
    fs::permissions(file.parent_path(), fs::perms(0700));
    c.make(file);
    auto fill = [&](std::string text) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{dir}", file.parent_path()},
            {"{}", file.string()}}) {
        // Replaces until the key is gone, as the mode warnings name their path twice. The loop
        // ends because the inserted paths do not contain the key.
        for (size_t at; (at = text.find(key)) != std::string::npos;)
          text.replace(at, key.size(), value);
      }
      return text;
    };
    auto got = readCreds(root);
    // The "error: " prefix keeps a refused read from being mistaken for a token.
    EXPECT_EQ(got ? got->Access : "error: " + got.error().text(), fill(c.read));
    std::vector<std::string> want;
    for (const auto& w : c.warnings) want.push_back(fill(w));
    // Comparing whole lists checks the number and order of the warnings too, so an unexpected one
    // fails the case.
    EXPECT_EQ(credsWarnings(root), want);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillo::auth
