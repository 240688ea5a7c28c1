/*
 * Runs the SQL behind accounts, on tables that createAccountsSchema() must have made first.
 * createUser() and createOrg() look for a clash and insert their rows under one Store::Tx,
 * committing last. Keys and refresh tokens are made, hashed and inserted; a later look-up hashes
 * what the caller presents and searches for that hash. Rows are read by column position, so the
 * SELECT lists and the row readers must agree.
 */
#include "emulator/records/accounts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/encoding.h"
#include "base/settings.h"
#include "emulator/core/crypto.h"
#include "emulator/core/server.h"
#include "emulator/records/schema.h"

namespace quillo::emulator {

// The inserts below name no columns, so the column order here binds them: adding or moving a
// column means changing each INSERT on that table. IF NOT EXISTS lets this run again, but it also
// leaves a table that already exists as it is.
Error createAccountsSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS users (
      user_id TEXT PRIMARY KEY,
      email TEXT NOT NULL UNIQUE COLLATE NOCASE,
      name TEXT NOT NULL,
      personal_tenant TEXT NOT NULL,
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS tenants (
      tenant_id TEXT PRIMARY KEY,
      slug TEXT NOT NULL UNIQUE,
      type TEXT NOT NULL,
      name TEXT NOT NULL,
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS memberships (
      tenant_id TEXT NOT NULL REFERENCES tenants(tenant_id),
      user_id TEXT NOT NULL REFERENCES users(user_id),
      role TEXT NOT NULL,
      PRIMARY KEY (tenant_id, user_id));
    CREATE TABLE IF NOT EXISTS api_keys (
      key_hash TEXT PRIMARY KEY,
      kind TEXT NOT NULL,
      user_id TEXT NOT NULL REFERENCES users(user_id),
      tenant_id TEXT,
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS refresh_tokens (
      token_hash TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(user_id),
      expires_at INTEGER NOT NULL,
      revoked INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL);
  )sql");
}

namespace {

// tolower() is undefined for negative values other than EOF, hence the unsigned char: a plain char
// may be negative for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A slug from the local part of an address: lower-case letters and digits, runs of anything
// else as one "-".
std::string slugFrom(const std::string& email) {
  // Without an "@", find() gives npos and substr() keeps the whole text.
  std::string local = lower(email.substr(0, email.find('@')));
  std::string out;
  for (char c : local) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      // The back() test folds a run into one dash and the empty() test drops leading ones:
      // "Ann..Lee_" becomes "ann-lee-" here, and the loop below trims it to "ann-lee".
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Nothing is left of a local part such as "__", so "user" stands in and createUser() numbers the
  // later ones.
  return out.empty() ? "user" : out;
}

// Expects user_id, email, name and personal_tenant in that order, as both user queries select
// them.
User userFrom(const Row& r) {
  return User{r.text(0), r.text(1), r.text(2), r.text(3)};
}
// Takes tenant_id, slug, type and name from columns 0 to 3; tenantsOf() relies on this and puts
// the role in column 4.
Tenant tenantFrom(const Row& r) {
  return Tenant{r.text(0), r.text(1), r.text(2), r.text(3)};
}

}  // namespace

Result<User> createUser(Store& store, const std::string& email, const std::string& name) {
  Store::Tx tx(store);
  if (userByEmail(store, email)) {
    return fail(Error::other(fmt::format("a user with the address {} exists", email)));
  }
  std::string base = slugFrom(email), slug = base;
  // With "ann" and "ann-2" taken, the loop tries both and stops at "ann-3".
  for (int n = 2; tenantBySlug(store, slug); ++n) slug = fmt::format("{}-{}", base, n);
  // An empty name falls back to the local part in its original case. The tenant's ID is made here
  // because the user, tenant and membership rows all carry it.
  User u{newUUID(), email, name.empty() ? email.substr(0, email.find('@')) : name, newUUID()};
  int64_t now = Server::now();
  // The membership references both a user and a tenant, so it goes last. personal_tenant has no
  // REFERENCES clause, which lets the user row precede its tenant.
  for (const auto& [sql, params] : std::vector<std::pair<const char*, std::vector<Value>>>{
           {"INSERT INTO users VALUES (?1, ?2, ?3, ?4, ?5)",
            {u.id, u.email, u.name, u.personalTenant, now}},
           {"INSERT INTO tenants VALUES (?1, ?2, ?3, ?4, ?5)",
            {u.personalTenant, slug, std::string(kPersonal), u.name, now}},
           {"INSERT INTO memberships VALUES (?1, ?2, 'ROLE_OWNER')", {u.personalTenant, u.id}},
       }) {
    if (auto r = store.exec(sql, params); !r) return fail(r.error());
  }
  if (Error e = tx.commit(); !e.ok()) return fail(e);
  return u;
}

std::optional<User> userByEmail(Store& store, const std::string& email) {
  auto r = store.one(
      "SELECT user_id, email, name, personal_tenant FROM users WHERE email = ?1 COLLATE NOCASE",
      {email});
  if (!r) return std::nullopt;
  return userFrom(*r);
}

std::optional<User> userByID(Store& store, const std::string& id) {
  auto r =
      store.one("SELECT user_id, email, name, personal_tenant FROM users WHERE user_id = ?1", {id});
  if (!r) return std::nullopt;
  return userFrom(*r);
}

Result<Tenant> createOrg(Store& store, const std::string& slug, const std::string& name,
                         const std::vector<std::string>& members) {
  Store::Tx tx(store);
  if (tenantBySlug(store, slug)) {
    return fail(Error::other(fmt::format("the slug {} is taken", slug)));
  }
  // The slug is stored as given, not passed through slugFrom(), and doubles as the name when that
  // is empty.
  Tenant t{newUUID(), slug, kOrganization, name.empty() ? slug : name};
  if (auto r = store.exec("INSERT INTO tenants VALUES (?1, ?2, ?3, ?4, ?5)",
                          {t.id, t.slug, t.type, t.name, Server::now()});
      !r) {
    return fail(r.error());
  }
  for (size_t i = 0; i < members.size(); ++i) {
    // OR IGNORE skips a user listed twice, so the first role holds: for members u1, u2, u1, the
    // last insert does nothing and u1 stays owner.
    auto r = store.exec("INSERT OR IGNORE INTO memberships VALUES (?1, ?2, ?3)",
                        {t.id, members[i], std::string(i == 0 ? "ROLE_OWNER" : "ROLE_MEMBER")});
    if (!r) return fail(r.error());
  }
  if (Error e = tx.commit(); !e.ok()) return fail(e);
  return t;
}

// The column is compared byte for byte, so lower() accepts an ID in upper case, and requires that
// stored IDs be lower-case.
std::optional<Tenant> tenantByID(Store& store, const std::string& id) {
  auto r = store.one("SELECT tenant_id, slug, type, name FROM tenants WHERE tenant_id = ?1",
                     {lower(id)});
  if (!r) return std::nullopt;
  return tenantFrom(*r);
}

std::optional<Tenant> tenantBySlug(Store& store, const std::string& slug) {
  auto r = store.one("SELECT tenant_id, slug, type, name FROM tenants WHERE slug = ?1", {slug});
  if (!r) return std::nullopt;
  return tenantFrom(*r);
}

// The comparison in ORDER BY yields 0 for a personal space and 1 for an organization, which puts
// the former first. A failed query gives an empty list, just as a user without tenants does.
std::vector<Membership> tenantsOf(Store& store, const std::string& userID) {
  std::vector<Membership> out;
  auto rows = store.query(
      "SELECT t.tenant_id, t.slug, t.type, t.name, m.role FROM memberships m "
      "JOIN tenants t ON t.tenant_id = m.tenant_id WHERE m.user_id = ?1 "
      "ORDER BY t.type = 'TENANT_TYPE_ORGANIZATION', t.slug",
      {userID});
  if (!rows) return out;
  for (const Row& r : *rows) out.push_back({tenantFrom(r), r.text(4)});
  return out;
}

// The tenant ID is lowered as in tenantByID(), while the user ID must match exactly.
bool isMember(Store& store, const std::string& tenantID, const std::string& userID) {
  return store
      .one("SELECT 1 FROM memberships WHERE tenant_id = ?1 AND user_id = ?2",
           {lower(tenantID), userID})
      .has_value();
}

Result<std::string> createKey(Store& store, const std::string& userID, KeyKind kind,
                              const std::string& tenantID) {
  bool service = kind == KeyKind::service;
  std::string key = newToken(service ? settings::kServiceKeyPrefix : kPersonalKeyPrefix);
  // The tenant is stored for a service key only. For a personal key `tenantID` is ignored and the
  // column is NULL, which lookupKey() turns into an absent tenant.
  auto r = store.exec("INSERT INTO api_keys VALUES (?1, ?2, ?3, ?4, ?5)",
                      {base::sha256Hex(key), std::string(service ? "service" : "personal"), userID,
                       service ? Value(tenantID) : Value(), Server::now()});
  if (!r) return fail(r.error());
  return key;
}

std::optional<KeyOwner> lookupKey(Store& store, const std::string& key) {
  auto r = store.one("SELECT user_id, tenant_id FROM api_keys WHERE key_hash = ?1",
                     {base::sha256Hex(key)});
  if (!r) return std::nullopt;
  KeyOwner o{r->text(0), std::nullopt};
  if (!r->isNull(1)) o.tenantID = r->text(1);
  return o;
}

Result<std::string> issueRefresh(Store& store, const std::string& userID, int64_t ttl,
                                 int64_t now) {
  std::string token = newToken(kRefreshPrefix);
  auto r = store.exec("INSERT INTO refresh_tokens VALUES (?1, ?2, ?3, 0, ?4)",
                      {base::sha256Hex(token), userID, now + ttl, now});
  if (!r) return fail(r.error());
  return token;
}

// The end is exclusive: a token issued at 1000 with a ttl of 60 has expires_at 1060, so it works
// at 1059 and no longer at 1060.
std::optional<std::string> refreshOwner(Store& store, const std::string& token, int64_t now) {
  auto r = store.one(
      "SELECT user_id FROM refresh_tokens WHERE token_hash = ?1 AND revoked = 0 AND "
      "expires_at > ?2",
      {base::sha256Hex(token), now});
  if (!r) return std::nullopt;
  return r->text(0);
}

// Matching only unrevoked rows makes the count that of tokens changed by this call: a second
// revocation gives 0, as does an unknown token.
Result<int> revokeRefresh(Store& store, const std::string& token) {
  return store.exec("UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?1 AND revoked = 0",
                    {base::sha256Hex(token)});
}

Result<int> revokeAllRefresh(Store& store, const std::string& userID) {
  return store.exec("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ?1 AND revoked = 0",
                    {userID});
}

std::string rfc3339(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // gmtime_r() fills the local tm, so concurrent callers share no buffer. A time of 0 comes out as
  // "1970-01-01T00:00:00Z".
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace quillo::emulator
