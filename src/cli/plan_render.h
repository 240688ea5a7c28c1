// A plan as a person reads it: a heading with the site and what is live, labelled rows for
// files, settings, access, home page and result, the quota line, then problems and warnings.
// Deploy and apply print the short deploy form (no home page, no quota line); plan prints the
// full form.
#pragma once

#include <ostream>
#include <string>

#include "base/timefmt.h"
#include "config/deploy_input.h"
#include "deploy/plan_call.h"

namespace quillo::cli {

class cli;

// "just now", "1 minute ago", "5 hours ago", "3 days ago": whole units, remainders dropped;
// hours up to 48, days beyond.
std::string ago(const base::Time& then, const base::Time& now);

// The full form of plan, or the short one that deploy and apply print before they act.
enum class PlanForm { full, deploy };
// Where the run acts: access words name "Your organization" in an organization, "Only you" in
// the personal space.
enum class Space { personal, organization };

// The layout of the plan.
void writePlan(std::ostream& w, const config::deployInput& in, const deploy::planResp& p,
               PlanForm form, bool color, const base::Time& now, Space space);

// writePlan with colour as the writer's descriptor allows (`outFd` or `errFd` of the cli when
// `w` is one of its streams) and the current time.
void printPlan(cli& c, std::ostream& w, const config::deployInput& in, const deploy::planResp& p,
               PlanForm form);

}  // namespace quillo::cli
