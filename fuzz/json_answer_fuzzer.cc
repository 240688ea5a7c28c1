// The decoding of service answers: any text must decode or fail cleanly into every record the
// client reads from the service, and a text that parses must survive the program's own
// encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/access.h"
#include "api/deploys.h"
#include "api/domains.h"
#include "api/mounts.h"
#include "api/settings_msgs.h"
#include "api/sites.h"
#include "api/tenants.h"
#include "base/json.h"

namespace {

template <class T>
void decodeOne(std::string_view text) {
  T rec{};
  (void)quillo::base::decodeJSON(text, rec);
}

template <class... T>
void decodeEach(std::string_view text) {
  (decodeOne<T>(text), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace api = quillo::api;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  decodeEach<api::PlanDeployResponse, api::BeginDeployResponse, api::FinishDeployResponse,
             api::ActivateDeployResponse, api::ListDeploysResponse, api::ListSitesResponse,
             api::CreateSiteResponse, api::GetSiteResponse, api::ListTenantsResponse,
             api::ListAccessPoliciesResponse, api::SetAccessResponse, api::SetIdentityResponse,
             api::UploadSignInIconResponse, api::ListDomainsResponse, api::AddDomainResponse,
             api::ListMountsResponse, api::AddMountResponse, api::UpdateSettingsResponse>(text);

  auto parsed = quillo::base::parseJSON(text);
  if (!parsed) return 0;
  // Invalid UTF-8 is replaced on output, so it is the encoding that must be stable, not the
  // value.
  const std::string once = quillo::base::encodeJSON(*parsed);
  auto again = quillo::base::parseJSON(once);
  if (!again || quillo::base::encodeJSON(*again) != once) std::abort();
  return 0;
}
