/*
 * Puts together the server's whole route table in one fixed sequence. The control routes join only
 * when the configuration asks for them, and the catch-all handlers close the table.
 */
#include "emulator/routes/routes.h"

#include "emulator/core/errors.h"

namespace quillo::emulator {

void registerRoutes(Server& s) {
  registerTenants(s);
  registerSites(s);
  registerSettings(s);
  registerDeploys(s);
  registerMounts(s);
  registerDomains(s);
  registerArchive(s);
  registerDeployServing(s);
  registerReleases(s);
  registerAccess(s);
  registerObjects(s);
  registerSignin(s);
  registerSigninFlows(s);
  registerWebApp(s);
  registerWeb(s);
  if (s.config().control) {
    registerControl(s);
    registerDeployControl(s);
    registerAccessControl(s);
    registerSigninControl(s);
    registerReleaseControl(s);
    registerAdminControl(s);
  }
  registerFallback(s);
}

void registerFallback(Server& s) {
  auto notFound = [](const httplib::Request& req, httplib::Response& res) {
    // Callers of the API get an error with a code that they can read; other paths get a plain text
    // page.
    if (req.path.starts_with("/v1/")) {
      refuse(res, 404, "QLX-NOT-FOUND",
             "There is no such operation: " + req.method + " " + quote(req.path) + ".");
    } else {
      res.status = 404;
      res.set_content("404 page not found\n", "text/plain");
    }
  };
  // The pattern matches every path, so a route registered after it for the same method would never
  // be reached.
  s.get(".*", notFound);
  s.post(".*", notFound);
  s.put(".*", notFound);
  s.patch(".*", notFound);
  s.del(".*", notFound);
}

}  // namespace quillo::emulator
