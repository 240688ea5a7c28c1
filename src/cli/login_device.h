// The device sign-in: the OAuth 2.0 device authorization grant with PKCE (S256). The client
// shows an address and a user code, the person confirms on any device, and the client polls
// the token endpoint until the sign-in is confirmed or the deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/timefmt.h"

namespace quillo::cli {

class cli;

struct deviceAuthResp {
  std::string DeviceCode;
  std::string UserCode;
  std::string VerificationURI;
  std::string VerificationURIComplete;
  int64_t Interval = 0;
  int64_t ExpiresIn = 0;
  std::string Error;
  std::string ErrorDescription;
};
void decode(base::JsonReader& r, deviceAuthResp& d);

// The clock and the pause of the polling loop, replaceable by tests.
struct deviceClock {
  std::function<base::Time()> now = [] { return base::Time::now(); };
  std::function<void(std::chrono::nanoseconds)> sleep;  // empty: a real pause
  // The person always gets at least this long to confirm.
  std::chrono::seconds minDeadline{60};
};

// The pause between polls: QUILLO_POLL (`poll`) when it is a valid positive duration, else the
// server's interval in seconds, else one second.
std::chrono::nanoseconds pollInterval(std::string_view poll, int64_t serverInterval);

Error loginDevice(cli& c, const deviceClock& clock = {});

}  // namespace quillo::cli
