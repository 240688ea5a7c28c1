// Users, tenants (a personal space per user, and organizations), memberships, keys and refresh
// tokens. Keys and refresh tokens are stored only as their SHA-256, so the database never holds
// a usable secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "emulator/core/store.h"

namespace quillo::emulator {

inline constexpr const char* kPersonal = "TENANT_TYPE_PERSONAL";
inline constexpr const char* kOrganization = "TENANT_TYPE_ORGANIZATION";
inline constexpr const char* kPersonalKeyPrefix = "qlo_pat_";
inline constexpr const char* kRefreshPrefix = "qlo_rt_";

struct User {
  std::string id;
  std::string email;
  std::string name;
  std::string personalTenant;  // the ID of the user's personal space
};

struct Tenant {
  std::string id;
  std::string slug;
  std::string type;  // kPersonal or kOrganization
  std::string name;
};

struct Membership {
  Tenant tenant;
  std::string role;  // "ROLE_OWNER" or "ROLE_MEMBER"
};

// Makes a user and the user's personal space, whose slug is made from the e-mail address.
// Fails when a user with that address (compared without regard to case) exists.
Result<User> createUser(Store& store, const std::string& email, const std::string& name);
std::optional<User> userByEmail(Store& store, const std::string& email);
std::optional<User> userByID(Store& store, const std::string& id);

// Makes an organization with `members` (user IDs); the first is its owner. Fails when the slug
// is taken.
Result<Tenant> createOrg(Store& store, const std::string& slug, const std::string& name,
                         const std::vector<std::string>& members);
std::optional<Tenant> tenantByID(Store& store, const std::string& id);
std::optional<Tenant> tenantBySlug(Store& store, const std::string& slug);
// The user's tenants: the personal space first, then organizations by slug.
std::vector<Membership> tenantsOf(Store& store, const std::string& userID);
bool isMember(Store& store, const std::string& tenantID, const std::string& userID);

// Who a key acts as: the user, and for a service-account key the one tenant it is bound to.
struct KeyOwner {
  std::string userID;
  std::optional<std::string> tenantID;
};

enum class KeyKind { personal, service };
// A new key for the user; a service-account key is bound to `tenantID`. The key itself is
// returned once and only its hash kept.
Result<std::string> createKey(Store& store, const std::string& userID, KeyKind kind,
                              const std::string& tenantID);
std::optional<KeyOwner> lookupKey(Store& store, const std::string& key);

// A new refresh token for the user, good for `ttl` seconds from `now`.
Result<std::string> issueRefresh(Store& store, const std::string& userID, int64_t ttl, int64_t now);
// The user a refresh token belongs to, when it is known, not revoked and not lapsed at `now`.
std::optional<std::string> refreshOwner(Store& store, const std::string& token, int64_t now);
// Revokes one refresh token; returns how many were revoked (0 or 1).
Result<int> revokeRefresh(Store& store, const std::string& token);
// Revokes every refresh token of the user; returns how many were revoked.
Result<int> revokeAllRefresh(Store& store, const std::string& userID);

// RFC 3339 in UTC with "Z", whole seconds.
std::string rfc3339(int64_t unixSeconds);

}  // namespace quillo::emulator
