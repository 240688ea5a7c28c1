// The execution of a deploy: create the site when asked, begin the deploy with the file list and
// settings, upload the content the service lacks, finish the deploy live or as a preview, apply
// the access rule and identity, and report the result.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/sites.h"
#include "base/error.h"
#include "base/json.h"
#include "config/deploy_input.h"
#include "net/http.h"
#include "sitepack/file.h"
#include "sitepack/upload.h"

namespace quillo::deploy {

// The outcome of a finished deploy, written with "--json".
struct deployResult {
  std::string DeployID;       // "deployId"
  std::string Site;           // "site"
  std::string URL;            // "url", left out when empty: the live address
  std::string PreviewURL;     // "previewUrl", left out when empty
  bool Activated = false;     // "activated"
  int Files = 0;              // "files"
  int Uploaded = 0;           // "uploaded": distinct contents sent
  int Reused = 0;             // "reused"
  int Skipped = 0;            // "skipped"
  int64_t Bytes = 0;          // "bytes"
  int64_t UploadedBytes = 0;  // "uploadedBytes"
  std::string Branch;         // "branch", left out when empty
  std::string Commit;         // "commit", left out when empty
};

base::Json toJSON(const deployResult& r);

// What perform needs from its caller beyond the deploy itself.
struct performOptions {
  std::string web;                     // the web app's base, named when a site ignores config files
  std::ostream* json = nullptr;        // where the result is written as JSON; null for nowhere
  sitepack::ProgressFn progress;       // the upload's progress callback; empty for none
  std::function<void()> progressDone;  // called once the upload has ended, when set
  std::string tmpDir;  // where the pack files are built; empty: the system's temporary folder
  // Polled while packs are built and sent; once it answers true the upload ends, its pack files
  // removed, and perform fails with `stopped`. Empty: never.
  sitepack::StopFn stop;
  Error stopped;
  // Compression begun over the same files before the deploy began (sitepack::CompressAhead);
  // null for none.
  sitepack::Compressor* ahead = nullptr;
};

// Runs a prepared deploy; lines for people go to `w`. The requests go through `api`, the pack
// uploads through `hc`.
Error perform(api::API& api, const net::Client& hc, const config::deployInput& in,
              const std::vector<sitepack::File>& files, int skipped, std::ostream& w,
              const performOptions& o);

// Creates the site unless it exists, with the access given (a policy is looked up by name).
Error ensureSite(api::API& api, const std::string& site, const std::string& access,
                 const std::vector<std::string>& emails, const std::vector<std::string>& domains);

// Warns about files that will not be reached: in a site mounted in another, addresses in
// index.html outside its prefix; otherwise files under the prefix of a site mounted here.
void mountWarnings(api::API& api, std::ostream& w, const config::deployInput& in,
                   const std::vector<sitepack::File>& files, const api::Site& site);

// The first root-relative address that index.html (its text in `html`) asks for with src= or
// href= outside "/<prefix>/"; empty when there is none.
std::string outsidePrefix(const std::string& html, const std::string& prefix);

}  // namespace quillo::deploy
