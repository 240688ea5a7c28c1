// Built-in settings of the program: the version, the service's addresses and the names the
// service and the client agree on. Every built-in address lives here and nowhere else; the
// environment (QUILLO_API, QUILLO_AUTH, QUILLO_WEB, QUILLO_GET) replaces them at run time.
#pragma once

#include <string_view>

#include "base/version.h"  // kVersion, generated from the build's QUILLO_VERSION

namespace quillo::settings {

// Fixed when the program is built; empty in release builds. A non-empty value makes the build a
// development build and keeps its credentials apart from a release build's.
#ifdef QUILLO_BUILD_ENV
inline constexpr std::string_view kBuildEnv = QUILLO_BUILD_ENV;
#else
inline constexpr std::string_view kBuildEnv = "";
#endif

inline constexpr std::string_view kAPI = "https://api.quillo.app";
inline constexpr std::string_view kWeb = "https://quillo.app";
inline constexpr std::string_view kAuth = "https://quillo.app/auth/realms/quillo";
inline constexpr std::string_view kGet = "https://get.quillo.app";
inline constexpr std::string_view kDocs = "https://quillo.app/docs";
inline constexpr std::string_view kInstall = "curl -fsSL https://get.quillo.app/install.sh | sh";

// The public client the program is known as at the sign-in server (it holds no secret).
inline constexpr std::string_view kClientID = "quillo-cli";
// The first eight characters of every service-account key; such a key acts in its own tenant.
inline constexpr std::string_view kServiceKeyPrefix = "qlo_sak_";

}  // namespace quillo::settings
