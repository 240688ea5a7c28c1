// The deploy command: prepare, ask for the plan, show it, ask before a risky change, perform.
#include <fmt/format.h>

#include <istream>
#include <memory>

#include "base/signal_cleanup.h"
#include "base/strings.h"
#include "cli/cli.h"
#include "cli/deploy.h"
#include "cli/plan_render.h"
#include "cli/prepare.h"
#include "cli/progress.h"
#include "deploy/perform.h"
#include "deploy/plan_call.h"
#include "sitepack/pack.h"

namespace quillo::cli {

Error perform(cli& c, const config::deployInput& in, const std::vector<sitepack::File>& files,
              int skipped, std::ostream& w, bool asJSON, sitepack::Compressor* ahead) {
  progressHooks line = progress(c, w, asJSON);
  deploy::performOptions o;
  o.web = c.web;
  o.json = asJSON ? c.out : nullptr;
  o.progress = line.callback;
  o.progressDone = line.close;
  o.tmpDir = c.env.tmpDir;
  o.ahead = ahead;
  // A first Ctrl-C stops the upload, which removes its packs; a second one ends the run at once.
  base::InterruptScope scope;
  o.stop = base::interrupted;
  o.stopped = Error::plain("Interrupted; nothing was published.");
  rest api(&c);
  return deploy::perform(api, c.hc, in, files, skipped, w, o);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command takes its words by value
Error cli::deploy(std::vector<std::string> args) {
  auto prep = prepare(*this, "deploy", args);
  if (!prep) return prep.error();
  prepared& p = *prep;
  std::ostream& human = *p.human;

  // Compression begins while the service is asked what it lacks: a first deploy finds much of
  // it done, and what turns out to be held already is dropped.
  std::unique_ptr<sitepack::Compressor> ahead = sitepack::CompressAhead(p.files);

  rest r(this);
  auto plan = deploy::planCall(r, p.in, p.files);
  if (plan && plan->TotalBytes > 0 && plan->UploadBytes == 0) ahead.reset();  // nothing to send
  if (!plan) {
    if (!deploy::planUnsupported(r, plan.error(), p.in)) return plan.error();
    human << "This quillo server can't preview deploys yet; deploying without a plan.\n";
    human.flush();
  } else {
    printPlan(*this, human, p.in, *plan, PlanForm::deploy);
    if (!plan->Problems.empty()) {
      return Error::other("not deployed: the problems above would stop it");
    }
    std::vector<std::string> rs = deploy::risks(*plan);
    if (!rs.empty() && !p.yes && in != nullptr && !env.ci) {
      human << fmt::format("This is a risky change: {}.\n", base::join(rs, "; "))
            << "Continue? [y/N] ";
      human.flush();
      std::string answer;
      if (!std::getline(*in, answer)) answer.clear();
      answer = base::toLower(base::trimSpace(answer));
      if (answer != "y" && answer != "yes") return Error::other("not deployed");
    }
  }
  Error err = perform(*this, p.in, p.files, p.nSkipped, human, p.asJSON, ahead.get());
  keep(std::move(p.files));
  keep(std::move(p.walk));
  return err;
}

}  // namespace quillo::cli
