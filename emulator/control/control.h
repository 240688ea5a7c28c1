// The shape every part of the test control surface shares: POST routes under /_control that take
// a JSON object and answer 400 with the nested refusal (code QLX-CONTROL) for a bad body.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "emulator/core/server.h"

namespace quillo::emulator {

using ControlHandler = void (*)(Server&, const nlohmann::json&, httplib::Response&);

// Registers `h` for POST `path`; the body is parsed first (an empty body is {}).
void controlRoute(Server& s, const std::string& path, ControlHandler h);
// Answers `status` with the nested refusal and the code QLX-CONTROL.
void controlRefuse(httplib::Response& res, int status, const std::string& why);
// A text member, or "" when it is absent or not text.
std::string controlText(const nlohmann::json& j, const char* key);

}  // namespace quillo::emulator
