// The user's tenants (GET /v1/me/tenants). Only entries of type TENANT_TYPE_ORGANIZATION are
// organizations.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace quillo::api {

inline constexpr const char* kTenantOrganization = "TENANT_TYPE_ORGANIZATION";

struct Tenant {
  std::string TenantID;  // "tenantId"
  std::string Slug;      // "slug"
  std::string Type;      // "type"
};

struct TenantEntry {
  api::Tenant Tenant;  // "tenant"
};

struct ListTenantsResponse {
  std::vector<TenantEntry> Tenants;  // "tenants"
};

void decode(base::JsonReader& r, Tenant& t);
void decode(base::JsonReader& r, TenantEntry& e);
void decode(base::JsonReader& r, ListTenantsResponse& l);

}  // namespace quillo::api
