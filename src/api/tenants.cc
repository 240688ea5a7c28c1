/*
 * Copies the tenant list's JSON members into the structs, with one decode overload per nesting
 * level: response, entry, tenant.
 */
#include "api/tenants.h"

namespace quillo::api {

void decode(base::JsonReader& r, Tenant& t) {
  r.text("tenantId", t.TenantID);
  r.text("slug", t.Slug);
  r.text("type", t.Type);
}

void decode(base::JsonReader& r, TenantEntry& e) {
  r.record("tenant", e.Tenant);
}

void decode(base::JsonReader& r, ListTenantsResponse& l) {
  r.records("tenants", l.Tenants);
}

}  // namespace quillo::api
