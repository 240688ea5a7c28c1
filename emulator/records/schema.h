// The tables of every record, each created by its own file with CREATE TABLE IF NOT EXISTS when
// the server starts, so a record added later brings its schema along. A new record file adds its
// function here and its call to `createSchemas`.
#pragma once

#include "base/error.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

// Creates every table below; fails on the first error.
Error createSchemas(Store& store);

Error createAccountsSchema(Store& store);
Error createSitesSchema(Store& store);
Error createSiteStateSchema(Store& store);  // serving state of sites (site_state.h)
Error createSettingsSchema(Store& store);   // saved serving settings of sites
Error createDeploysSchema(Store& store);
Error createAccessSchema(Store& store);
Error createSigninSchema(Store& store);  // pending browser and device sign-ins (signin/)
Error createObjectsSchema(Store& store);
Error createVisitorSchema(Store& store);  // one-time sign-in tickets of site visitors (serve/)
Error createDomainsSchema(Store& store);  // custom domains of sites (domains.h)

}  // namespace quillo::emulator
