/*
 * Checks the tool set that `New` builds, against a fake service that records its calls. One test
 * compares the list of tools, their order, titles and hints in local mode, then the points where
 * hosted mode differs. The other feeds badly typed arguments straight to the handlers and expects
 * validation to stop them before the service is called.
 */
#include "mcptools/tools.h"

#include <gtest/gtest.h>

#include "api/fake_api_test.h"

namespace quillo::mcptools {
namespace {

using base::Json;

// Builds a server in the given mode and returns its tools as JSON entries in registration order.
// The server is gone on return, but the entries are values of their own. It also checks that the
// name and version reach the server.
std::vector<Json> entries(bool hosted, api::fakeAPI& api) {
  Options o;
  o.API = &api;
  o.Hosted = hosted;
  o.Version = "1.2.3";
  auto server = New(std::move(o));
  EXPECT_EQ(server->implementation().name, "quillo");
  EXPECT_EQ(server->implementation().title, "quillo");
  EXPECT_EQ(server->implementation().version, "1.2.3");
  std::vector<Json> out;
  for (const auto& t : server->tools()) out.push_back(mcp::toolEntry(*t));
  return out;
}

TEST(New, RegistersTheElevenToolsInOrderWithTheirHints) {
  api::fakeAPI api;
  struct Want {
    const char* name;
    const char* title;
    const char* hints;
  } want[] = {
      {"list_sites", "List sites", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"site_status", "Site status", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"list_deploys", "List deploys", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"get_access", "Get access", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"plan_deploy", "Plan a deploy", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"deploy", "Deploy a folder", R"({"destructiveHint":true,"openWorldHint":false})"},
      {"rollback", "Roll back",
       R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})"},
      {"set_access", "Set access",
       R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})"},
      {"list_mounts", "List mounts", R"({"readOnlyHint":true,"openWorldHint":false})"},
      {"add_mount", "Mount a site",
       R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})"},
      {"remove_mount", "Remove a mount",
       R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})"},
  };
  auto local = entries(false, api);
  // An assertion rather than an expectation: a different count must end the test before the loop
  // indexes `want` out of range.
  ASSERT_EQ(local.size(), std::size(want));
  for (size_t i = 0; i < local.size(); ++i) {
    EXPECT_EQ(local[i]["name"], want[i].name);
    EXPECT_EQ(local[i]["title"], want[i].title);
    Json hints = Json::parse(want[i].hints);
    Json annotations = local[i]["annotations"];
    EXPECT_EQ(annotations["title"], want[i].title);
    // The title is repeated inside the annotations. Once it is removed, the comparison is exact,
    // so a hint that should be unset fails the test if it appears, even as false.
    annotations.erase("title");
    EXPECT_EQ(annotations, hints) << want[i].name;
  }
  // Index 4 is plan_deploy and 5 is deploy, by the order in the table above.
  EXPECT_TRUE(local[4]["inputSchema"]["properties"].contains("dir"));
  EXPECT_EQ(local[4]["inputSchema"]["required"], Json::parse(R"(["dir"])"));

  auto hosted = entries(true, api);
  EXPECT_EQ(hosted[5]["title"], "Deploy files");
  EXPECT_EQ(hosted[4]["inputSchema"]["required"], Json::parse(R"(["files"])"));
  EXPECT_FALSE(hosted[4]["inputSchema"]["properties"].contains("dir"));
  EXPECT_NE(hosted[4]["description"], local[4]["description"]);
  // Listing tools in either mode must not contact the service.
  EXPECT_TRUE(api.calls.empty());
}

TEST(New, ArgumentsOfTheWrongTypeNeverReachTheService) {
  api::fakeAPI api;
  Options o;
  o.API = &api;
  auto server = New(std::move(o));
  for (const auto& t : server->tools()) {
    if (t->info.name == "list_sites") continue;  // takes no arguments at all
    // One object serves all the tools: each finds a number under the name it expects to hold text.
    Json args = Json::parse(R"({"site": 5, "shell": 5, "dir": 5})");
    auto r = t->handler(args, mcp::CancelToken());
    // Stops here on success, because `r.error()` below has no meaning without an error.
    ASSERT_FALSE(r.has_value()) << t->info.name;
    // `rfind` with position 0 matches only at the very start, so this tests a prefix.
    EXPECT_EQ(r.error().text().rfind("validating \"arguments\": ", 0), 0u) << r.error().text();
  }
  EXPECT_TRUE(api.calls.empty());
}

}  // namespace
}  // namespace quillo::mcptools
