/*
 * Lays out a plan as text for a person. printPlan collects the outside facts (colour for the
 * stream, the current time, personal space or organization) and hands them to writePlan, which
 * takes them as arguments, so a fixed clock gives repeatable text. writePlan writes the heading,
 * then the labelled rows in a fixed order, then the quota line, problems and warnings. Text passed
 * through `safe` is cleaned before paint adds its colour codes; the other way round, the colours
 * themselves would be made harmless too.
 */
#include "cli/plan_render.h"

#include <fmt/format.h>

#include <vector>

#include "api/access_rule.h"
#include "api/sites.h"
#include "base/bytes.h"
#include "base/json.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/terminal.h"
#include "cli/access_label.h"
#include "cli/cli.h"
#include "config/checks.h"

namespace quillo::cli {
namespace {

// The longest label, "Home page", has 9 characters, which leaves two spaces before the content.
constexpr size_t kLabelWidth = 11;

// An empty label becomes 11 spaces, so a continuation line starts under the content of the row
// above. A label of 11 or more characters would be neither padded nor cut.
void row(std::ostream& w, std::string_view label, const std::string& content) {
  std::string l(label);
  if (l.size() < kLabelWidth) l.append(kLabelWidth - l.size(), ' ');
  w << l << content << '\n';
}

// A source that matches none of the three constants, the empty one included, reads as "site
// settings".
std::string sourceLabel(std::string_view source) {
  if (source == api::kSourceDefault) return "defaults";
  if (source == api::kSourceConfigFlag) return "from --config";
  if (source == api::kSourceFolderFile) return "from quillo.json";
  return "site settings";
}

// Compares the lists in order: {"a", "b"} and {"b", "a"} count as different rules, and the Access
// row then shows a change.
bool sameRule(const api::AccessRule& a, const api::AccessRule& b) {
  return a.Mode == b.Mode && base::join(a.Emails, ",") == base::join(b.Emails, ",") &&
         base::join(a.Domains, ",") == base::join(b.Domains, ",");
}

// Settings that are empty, unreadable or not an object count as false. The type is checked before
// the value is taken, so the text "true" does not count either.
bool rendersMarkdown(const std::string& settings) {
  if (settings.empty()) return false;
  auto v = base::parseJSON(settings);
  if (!v || !v->is_object()) return false;
  const base::Json* m = base::member(*v, "renderMarkdown");
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

}  // namespace

std::string ago(const base::Time& then, const base::Time& now) {
  auto d = now.since(then);
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A `then` later than `now` gives negative seconds and also ends here.
  if (secs < 60) return "just now";
  int64_t n = 0;
  std::string unit;
  if (secs < 3600) {
    n = secs / 60;
    unit = "minute";
  } else if (secs < 48 * 3600) {
    n = secs / 3600;
    // 47 h 59 min is 172740 s, and 172740 / 3600 gives 47 hours. Days start at 172800 s with n =
    // 2, so "1 day ago" cannot occur.
    unit = "hour";
  } else {
    n = secs / 3600 / 24;
    unit = "day";
  }
  if (n == 1) return "1 " + unit + " ago";
  return fmt::format("{} {}s ago", n, unit);
}

void writePlan(std::ostream& w, const config::deployInput& in, const deploy::planResp& p,
               PlanForm form, bool color, const base::Time& now, Space space) {
  const bool deployForm = form == PlanForm::deploy;
  const bool orgChosen = space == Space::organization;
  using base::paint;
  namespace ansi = base::ansi;
  // The plan's names, values and sentences are the service's words.
  auto safe = [](std::string_view text) { return base::terminalSafe(text); };

  // Heading.
  std::string status;
  // A live deploy decides the status first; SiteExists matters only without one. A creation time
  // that does not parse falls back to a default Time, so the heading is still written.
  if (!p.LiveDeployID.empty()) {
    base::Time created = base::Time::parseRFC3339(p.LiveCreatedAt).value_or(base::Time());
    // The ID is cut to six characters before cleaning, so the cut cannot fall inside an escape
    // that cleaning writes out. A shorter ID is shown whole.
    status = "live: deploy " + safe(p.LiveDeployID.substr(0, 6)) + ", " + ago(created, now);
  } else if (p.SiteExists) {
    status = "nothing live yet";
  } else {
    status = "new site";
  }
  w << paint(color, ansi::bold, in.Site) << "  (" << status << ")\n\n";

  // Files.
  std::vector<std::string> pieces;
  if (p.Files.AddedCount > 0)
    pieces.push_back(paint(color, ansi::green, fmt::format("+ {} added", p.Files.AddedCount)));
  if (p.Files.ChangedCount > 0)
    pieces.push_back(paint(color, ansi::yellow, fmt::format("~ {} changed", p.Files.ChangedCount)));
  if (p.Files.RemovedCount > 0)
    pieces.push_back(paint(color, ansi::red, fmt::format("- {} removed", p.Files.RemovedCount)));
  // FileCount appears only when all three counts are zero; otherwise the row lists just the counts
  // above zero.
  std::string files = pieces.empty() ? fmt::format("no changes ({} files)", p.FileCount)
                                     : base::join(pieces, "   ");
  std::string upload = p.UploadBytes > 0 ? base::fmtBytes(p.UploadBytes) + " to upload"
                                         : std::string("nothing to upload");
  files += fmt::format("   ({}, {} reused)", upload, base::fmtBytes(p.ReusedBytes));
  row(w, "Files", files);

  // Settings.
  if (p.SettingsChanges.empty()) {
    // The source of the settings is named only here; when there are changes, the rows list them
    // without it.
    row(w, "Settings", "unchanged (" + sourceLabel(p.SettingsSource) + ")");
  } else {
    bool first = true;
    for (const auto& ch : p.SettingsChanges) {
      const std::string field = safe(ch.Field), before = safe(ch.Before), after = safe(ch.After);
      std::string text;
      // Both sides filled is a change, only `before` a removal, and the rest an addition. So "spa"
      // from "false" to "true" gives "~ spa: false → true".
      if (!before.empty() && !after.empty()) {
        text = paint(color, ansi::yellow, "~ " + field + ": " + before + " → " + after);
      } else if (!before.empty()) {
        text = paint(color, ansi::red, "- " + field + " " + before);
      } else {
        text = paint(color, ansi::green, "+ " + field + " " + after);
      }
      row(w, first ? "Settings" : "", text);
      first = false;
    }
  }

  // Access.
  auto [policy, isPolicy] = config::policyName(in.Access);
  auto label = [&](const api::AccessRule& r) {
    return accessLabel(r.Mode, r.Emails, r.Domains, orgChosen);
  };
  // The order of these cases matters. For a rule from a file or for a policy, the request carries
  // no `access`, so AccessBefore and AccessAfter say nothing about it and must not be compared. A
  // file's rule comes first because it needs the second row, even when it names a policy.
  if (!in.AccessSource.empty()) {
    std::string what;
    if (isPolicy) {
      what = "the policy " + policy;
    } else {
      what = std::string("the rule in ") +
             (in.AccessSource == api::kSourceConfigFlag ? "--config" : "quillo.json");
    }
    row(w, "Access", paint(color, ansi::yellow, "uses " + what));
    row(w, "", "unless the site ignores config files");
  } else if (isPolicy) {
    row(w, "Access", paint(color, ansi::yellow, "uses the policy " + policy));
  } else if (sameRule(p.AccessBefore, p.AccessAfter)) {
    row(w, "Access", "unchanged (" + label(p.AccessAfter) + ")");
  } else {
    row(w, "Access",
        paint(color, ansi::yellow, label(p.AccessBefore) + " → " + label(p.AccessAfter)));
  }

  // Home page.
  if (!deployForm) {
    if (p.HomePage.empty()) {
      row(w, "Home page", "none (/ gives a 404)");
    } else {
      std::string home = safe(p.HomePage);
      // The note needs both the ".md" ending and `renderMarkdown` set to true in the plan's
      // settings.
      if (base::hasSuffix(home, ".md") && rendersMarkdown(p.Settings)) home += " (shown as a page)";
      row(w, "Home page", home);
    }
  }

  // Result.
  if (p.GoesLive) {
    // GoesLive comes from the plan and outranks the branch. Without it, the hint names --prod when
    // a branch is known and --activate otherwise.
    std::string r = paint(color, ansi::bold, "goes LIVE");
    if (!in.Branch.empty()) r += " (branch " + in.Branch + ")";
    row(w, "Result", r);
  } else if (!in.Branch.empty()) {
    row(w, "Result", "preview link only (branch " + in.Branch + "; --prod goes live)");
  } else {
    row(w, "Result", "preview link only (add --activate to go live)");
  }

  // Limits.
  if (!deployForm && p.Problems.empty()) {
    // Limits from 2^45 bytes (32 TiB) up read as "(no limit)". The line is skipped when there are
    // problems, so a green tick never stands above a red cross.
    std::string limit = p.StorageLimit < (int64_t{1} << 45) ? "of " + base::fmtBytes(p.StorageLimit)
                                                            : std::string("(no limit)");
    w << '\n'
      << paint(color, ansi::green,
               fmt::format("✓ within {} limits (storage {} → {} {})", safe(p.Plan),
                           base::fmtBytes(p.StorageBefore), base::fmtBytes(p.StorageAfter), limit))
      << '\n';
  }

  // Problems and warnings.
  std::vector<std::string> warnings;
  if (p.ConfigIgnored)
    warnings.emplace_back("this site ignores config files: the settings you sent are not used");
  warnings.insert(warnings.end(), p.Warnings.begin(), p.Warnings.end());
  // One blank line sets off both groups together; with neither, nothing is added. The warning
  // about ignored config files comes before the service's own.
  if (!p.Problems.empty() || !warnings.empty()) w << '\n';
  for (const auto& pr : p.Problems) w << paint(color, ansi::red, "✗ " + safe(pr)) << '\n';
  for (const auto& wa : warnings) w << paint(color, ansi::yellow, "! " + safe(wa)) << '\n';
}

void printPlan(cli& c, std::ostream& w, const config::deployInput& in, const deploy::planResp& p,
               PlanForm form) {
  // The stream is recognised by its address. Another writer, such as a string stream, keeps -1,
  // which is no real descriptor.
  int fd = -1;
  if (&w == c.out)
    fd = c.outFd;
  else if (&w == c.errw)
    fd = c.errFd;
  writePlan(w, in, p, form, c.env.color(fd), base::Time::now(),
            c.tenant.empty() ? Space::personal : Space::organization);
  // Flushed so that the plan is out before the caller goes on to act or to write on another
  // stream.
  w.flush();
}

}  // namespace quillo::cli
