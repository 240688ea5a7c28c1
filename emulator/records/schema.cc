/*
 * Runs the schema function of each record in a fixed order and stops at the first failure, handing
 * back that error unchanged.
 */
#include "emulator/records/schema.h"

namespace quillo::emulator {

Error createSchemas(Store& store) {
  for (auto create :
       {createAccountsSchema, createSitesSchema, createSiteStateSchema, createSettingsSchema,
        createDeploysSchema, createAccessSchema, createSigninSchema, createObjectsSchema,
        createVisitorSchema, createDomainsSchema}) {
    if (Error e = create(store); !e.ok()) return e;
  }
  return {};
}

}  // namespace quillo::emulator
