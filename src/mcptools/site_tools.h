// The nine site tools: listing and inspecting sites and deploys, rolling back, access and
// mounts. Each returns its result record or the first error met; service refusals that no tool
// words itself pass with the service's own message.
#pragma once

#include "api/api.h"
#include "base/error.h"
#include "mcptools/records.h"

namespace quillo::mcptools {

Result<listSitesOut> listSites(api::API& api);
Result<siteStatusOut> siteStatus(api::API& api, const siteArg& a);
Result<listDeploysOut> listDeploys(api::API& api, const listDeploysArgs& a);
Result<accessOut> getAccess(api::API& api, const siteArg& a);
Result<accessOut> setAccess(api::API& api, const setAccessArgs& a);
Result<rollbackOut> rollback(api::API& api, const rollbackArgs& a);
Result<listMountsOut> listMounts(api::API& api, const siteArg& a);
Result<mountInfo> addMount(api::API& api, const addMountArgs& a);
Result<removed> removeMount(api::API& api, const removeMountArgs& a);

}  // namespace quillo::mcptools
