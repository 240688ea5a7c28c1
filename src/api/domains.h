// Custom domains of a site: ListDomains, AddDomain, RemoveDomain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace quillo::api {

struct Domain {
  std::string Name;                   // "domain": the domain name
  std::string Status;                 // "status": "STATUS_VERIFYING", "STATUS_LIVE", ...
  std::string TxtName;                // "txtName": the TXT record that proves ownership
  std::string TxtValue;               // "txtValue"
  std::string CnameTarget;            // "cnameTarget"
  std::string IngressIP;              // "ingressIp": the address for an A record
  std::string ErrorText;              // "error": why the domain is in error
  std::string CreatedAt;              // "createdAt"
  std::string VerifiedAt;             // "verifiedAt"
  std::string ExpiresAt;              // "expiresAt"
  std::vector<std::string> Warnings;  // "warnings": "WARNING_PROXIED_CLOUDFLARE", ...
};

struct ListDomainsResponse {
  std::vector<api::Domain> Domains;  // "domains"
  int64_t Limit = 0;                 // "limit"
};

struct AddDomainRequest {
  std::string Domain;  // "domain": as typed
};

struct AddDomainResponse {
  api::Domain Domain;  // "domain"
};

// RemoveDomain answers an empty object.

void decode(base::JsonReader& r, Domain& d);
void decode(base::JsonReader& r, ListDomainsResponse& l);
void decode(base::JsonReader& r, AddDomainResponse& a);

base::JsonMap toBody(const AddDomainRequest& a);

}  // namespace quillo::api
