// Every set of routes the emulator serves, one register function per route file. A new route
// file adds its function here and its call to `registerRoutes`; routes are matched in the order
// they were registered, and the fallback answers whatever none of them took.
#pragma once

#include <filesystem>
#include <string>

#include "emulator/core/server.h"

namespace quillo::emulator {

// Registers every route below in order, the control surface only when the server's
// configuration switches it on, and the fallback last.
void registerRoutes(Server& s);

// The REST API (routes/).
void registerTenants(Server& s);
void registerSites(Server& s);
void registerSettings(Server& s);
void registerDeploys(Server& s);  // plan, begin, finish, list
void registerMounts(Server& s);
void registerDomains(Server& s);
void registerArchive(Server& s);  // the zip of a deploy
void registerAccess(Server& s);
// The pack uploads to pre-signed addresses (records/objects.cc).
void registerObjects(Server& s);
// The sign-in server and the web app's pages (signin/).
void registerSignin(Server& s);
void registerSigninFlows(Server& s);  // authorization, device authorization, their controls
void registerWebApp(Server& s);       // the sign-in confirmation and device code pages
void registerWeb(Server& s);          // the home page
// The deployed sites and previews (serve/).
void registerDeployServing(Server& s);
// The release downloads under /releases (serve/).
void registerReleases(Server& s);
// The test control surface under /_control (control/).
void registerControl(Server& s);
void registerDeployControl(Server& s);
void registerAdminControl(Server& s);  // domain statuses, given archive bytes

// Where the control surface puts the bytes that replace a site's archive.
std::filesystem::path forcedArchivePath(Server& s, const std::string& siteID);
void registerAccessControl(Server& s);
void registerSigninControl(Server& s);
void registerReleaseControl(Server& s);
// Answers every request that no route took; registered last.
void registerFallback(Server& s);

}  // namespace quillo::emulator
