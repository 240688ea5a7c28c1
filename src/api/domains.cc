/*
 * Turns the service's domain answers into records, with the list and add answers handing nested
 * domains to the Domain overload, and builds the body that adds a domain.
 */
#include "api/domains.h"

#include "api/raw.h"

namespace quillo::api {

void decode(base::JsonReader& r, Domain& d) {
  r.text("domain", d.Name);
  // A numeric status is kept as its decimal text, so 4 reads as "4".
  enumName(r, "status", d.Status);
  r.text("txtName", d.TxtName);
  r.text("txtValue", d.TxtValue);
  r.text("cnameTarget", d.CnameTarget);
  r.text("ingressIp", d.IngressIP);
  r.text("error", d.ErrorText);
  r.text("createdAt", d.CreatedAt);
  r.text("verifiedAt", d.VerifiedAt);
  r.text("expiresAt", d.ExpiresAt);
  r.texts("warnings", d.Warnings);
}

void decode(base::JsonReader& r, ListDomainsResponse& l) {
  r.records("domains", l.Domains);
  r.i64("limit", l.Limit);
}

void decode(base::JsonReader& r, AddDomainResponse& a) {
  r.record("domain", a.Domain);
}

base::JsonMap toBody(const AddDomainRequest& a) {
  base::JsonMap m;
  m["domain"] = a.Domain;
  return m;
}

}  // namespace quillo::api
