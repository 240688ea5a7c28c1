#include "cli/plan.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "base/files.h"
#include "base/flags.h"
#include "base/timefmt.h"
#include "cli/cli.h"
#include "cli/deploy.h"
#include "cli/plan_render.h"
#include "cli/prepare.h"
#include "deploy/plan_call.h"
#include "sitepack/scan.h"

namespace quillo::cli {

namespace fs = std::filesystem;

namespace {

// A saved plan holds the whole file list: 20,000 files with long paths stay far below this.
constexpr int64_t kMaxPlanFile = int64_t{256} << 20;

std::optional<fs::path> cacheFolder(const cli& c) {
  if (!c.cacheDir.empty()) return fs::path(c.cacheDir);
  auto dir = c.env.cacheDir();
  if (!dir) return std::nullopt;
  return *dir;
}

// Writes the ".gitignore" beside a saved plan, unless it is there already as it would be
// written: it never changes, and each write waits for the disk.
void keepOutOfGit(const fs::path& folder) {
  fs::path path = folder / ".gitignore";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644) {
    auto text = base::readRegularFile(path, 16);
    if (text && *text && **text == "*\n") return;
  }
  (void)base::writeFileAtomic(path, "*\n", 0644);  // a failure is of no consequence
}

void decode(base::JsonReader& r, savedPlan& p) {
  r.int32("version", p.Version);
  r.text("createdAt", p.CreatedAt);
  r.text("fingerprint", p.Fingerprint);
  r.record("input", p.Input);
}

}  // namespace

std::string encodePlan(const savedPlan& p) {
  return planHead(p) + sitepack::listJSONIndent(p.Files, 1) + std::string(kPlanTail);
}

std::string planHead(const savedPlan& p) {
  base::Json j = base::Json::object();
  j["version"] = p.Version;
  j["createdAt"] = p.CreatedAt;
  j["fingerprint"] = p.Fingerprint;
  j["input"] = config::toJSON(p.Input);
  // The file list, the bulk of the file, is written straight to text as the last member: the
  // object's closing "\n}" makes way for it.
  std::string text = base::encodeJSONIndent(j);
  text.resize(text.size() - kPlanTail.size());
  text += ",\n  \"files\": ";
  return text;
}

Result<savedPlan> decodePlanFile(std::string_view text) {
  savedPlan p;
  p.Version = 0;
  auto parsed = base::parseJSON(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_object()) return fail(Error::other("not a JSON object"));
  base::JsonReader r(*parsed);
  decode(r, p);
  if (!r.error().ok()) return fail(r.error());
  return p;
}

std::string planPath(const fs::path& dir, const fs::path& cwd,
                     const std::optional<fs::path>& cache) {
  fs::path rel = cwd.lexically_normal().lexically_relative(dir.lexically_normal());
  std::string r = rel.string();
  bool outside = !r.empty() && (r == ".." || r.starts_with("../"));
  if (!outside && cache) return (*cache / "quillo" / "plan.json").string();
  return (cwd / ".quillo" / "plan.json").string();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command takes its words by value
Error cli::plan(std::vector<std::string> args) {
  auto prep = prepare(*this, "plan", args);
  if (!prep) return prep.error();
  prepared& p = *prep;
  // The saved plan's file list does not depend on the answer: it is written on another thread
  // while the service answers (not beside the request's own list, which the answer waits for).
  std::future<std::string> filesText;
  rest r(this);
  auto got = deploy::planCall(r, p.in, p.files, [&] {
    filesText = std::async(std::launch::async,
                           [&files = p.files] { return sitepack::listJSONIndent(files, 1); });
  });
  if (!got) return got.error();
  deploy::planResp& pl = *got;

  std::string saved;
  if (pl.Problems.empty()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return Error::other("current folder: " + ec.message());
    fs::path path = planPath(p.in.Dir, cwd, cacheFolder(*this));
    fs::path folder = path.parent_path();
    if (Error e = base::makeDirs(folder, 0755); !e.ok()) return e;
    keepOutOfGit(folder);
    savedPlan sp;
    sp.CreatedAt = base::Time::now().rfc3339();
    sp.Fingerprint = pl.Fingerprint;
    sp.Input = p.in;
    std::string list = filesText.get();  // started by planCall, which got an answer
    // Not worth waiting for the disk (some 5 ms of a plan of 18,000 files): what a power cut
    // may leave, an empty or cut plan, apply refuses as no plan, and a plan makes it again.
    if (Error e =
            base::writeFileAtomic(path, {planHead(sp), list, kPlanTail}, 0600, base::Sync::later);
        !e.ok()) {
      return e;
    }
    saved = path.string();
  }

  if (p.asJSON) {
    base::Json j = base::Json::object();
    if (!saved.empty()) j["planFile"] = saved;
    if (auto rs = deploy::risks(pl); !rs.empty()) j["risks"] = rs;
    auto raw = base::parseJSON(pl.raw);
    j["plan"] = raw ? *raw : base::Json();
    if (Error e = base::writeJSON(*out, j); !e.ok()) return e;
  } else {
    printPlan(*this, *out, p.in, pl, PlanForm::full);
    if (!saved.empty()) {
      *out << fmt::format("\nSaved {}. Run `quillo apply` to deploy exactly this.\n", saved);
    }
    out->flush();
  }
  if (filesText.valid()) filesText.wait();  // a plan that is not saved leaves it unread
  keep(std::move(p.files));
  keep(std::move(p.walk));
  if (!pl.Problems.empty()) return Error::other("this deploy would be refused");
  return Error();
}

Error cli::apply(std::vector<std::string> args) {
  bool asJSON = false;
  base::FlagSet fs("apply", *errw);
  fs.boolVar(&asJSON, "json", false, "print a JSON result");
  auto pos = base::parseInterspersed(fs, std::move(args));
  if (!pos) return pos.error();
  if (pos->size() > 1) return Error::usage("usage: quillo apply [planfile]");

  // The plan file.
  std::string path;
  if (!pos->empty()) {
    path = (*pos)[0];
  } else {
    std::error_code ec;
    std::vector<fs::path> candidates{fs::current_path(ec) / ".quillo" / "plan.json"};
    if (auto cache = cacheFolder(*this)) candidates.push_back(*cache / "quillo" / "plan.json");
    for (const auto& cand : candidates) {
      if (fs::exists(cand, ec)) {
        path = cand.string();
        break;
      }
    }
    if (path.empty()) return Error::other("no saved plan here: run `quillo plan` first");
  }
  // Read only as a regular file: a named pipe would hang the run, /dev/zero would fill memory.
  auto text = base::readRegularFile(path, kMaxPlanFile);
  if (!text) return text.error();
  if (!*text) return Error::other(fmt::format("open {}: {}", path, std::strerror(ENOENT)));
  auto sp = decodePlanFile(**text);
  if (!sp || sp->Version != 1 || sp->Fingerprint.empty()) {
    return Error::other(
        fmt::format("{} is not a plan this quillo can apply: run `quillo plan` again", path));
  }
  const config::deployInput& input = sp->Input;
  if (!tenant.empty() && tenant != input.Tenant) {
    return Error::other("this plan was made for another organization: run `quillo plan` again");
  }
  tenant = input.Tenant;

  std::ostream& human = asJSON ? *errw : *out;
  std::ostream& ew = *errw;
  auto scanned = sitepack::Scan(input.Dir, [&ew](std::string_view line) {
    ew << "warning: " << line << '\n';
    ew.flush();
  });
  if (!scanned) return scanned.error();
  rest r(this);
  auto fresh = deploy::planCall(r, input, scanned->files);
  if (!fresh) return fresh.error();
  if (fresh->Fingerprint != sp->Fingerprint) {
    return Error::plain(
        "The folder or the live site changed since this plan. Run quillo plan again.");
  }
  printPlan(*this, human, input, *fresh, PlanForm::deploy);
  if (!fresh->Problems.empty()) {
    return Error::other("not deployed: the problems above would stop it");
  }
  if (Error e = perform(*this, input, scanned->files, scanned->skippedCount, human, asJSON);
      !e.ok()) {
    return e;
  }
  std::error_code ec;
  fs::remove(path, ec);
  keep(std::move(scanned->files));
  keep(std::move(scanned->walk));
  return Error();
}

}  // namespace quillo::cli
