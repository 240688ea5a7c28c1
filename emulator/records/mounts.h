// Mounts: a site served under one path (the prefix) of another site, the shell. Visitors of
// <shell>/<prefix>/... get the mounted site's live deploy. Mounts are made through the control
// surface for now; the sites' JSON shows them as "mountedIn", and ListMounts lists a shell's.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"
#include "emulator/records/sites.h"

namespace quillo::emulator {

struct Mount {
  std::string shellID;
  std::string prefix;  // without slashes
  std::string siteID;  // the mounted site
  int64_t createdAt = 0;
};

// How many mounts one shell may hold.
inline constexpr int64_t kMountLimit = 5;

// The mounts of a shell, by prefix.
std::vector<Mount> mountsOf(Store& store, const std::string& shellID);
// The mount that serves the site, if any (a site is mounted in at most one shell).
std::optional<Mount> mountOfSite(Store& store, const std::string& siteID);
// Records a mount; fails when the prefix is used in the shell, the site is mounted elsewhere, or
// the shell already holds kMountLimit mounts.
Error addMount(Store& store, const Mount& m);

// Takes a mount off; false when the shell has no mount at that prefix.
Result<bool> removeMount(Store& store, const std::string& shellID, const std::string& prefix);

// The prefix as stored: `given` without leading and trailing "/". Empty when what is left is not
// one path segment of 1 to 42 letters, digits, "-", "_" and "." (and not "." or "..").
std::string mountPrefix(std::string given);

// Fills the site's mountShell and mountPrefix from its mount, if it has one.
void attachMount(Store& store, Site& site);

}  // namespace quillo::emulator
