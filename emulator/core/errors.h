// The answers the emulator sends: a JSON body on success, and refusals in the two body forms
// the service uses:
//  - nested, for the API's own refusals:
//      {"error":{"code":"QLX-SITE-404","message":"The site \"x\" wasn't
//      found.","reference":"AB12-CD34"}}
//  - flat, as the gateway in front of the API answers a bad bearer token:
//      {"code":16,"message":"unauthenticated: token expired","reference":"AB12-CD34"}
// Every refusal gets a fresh reference, which is also written to standard error so that a
// reference a user quotes can be found in the emulator's log.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "base/quote.h"

namespace quillo::emulator {

// A fresh reference: four upper-case letters or digits, "-", four more.
std::string newReference();

// Answers `status` with the nested error body.
void refuse(httplib::Response& res, int status, const std::string& code,
            const std::string& message);
// Answers `status` with the flat error body; `code` is the numeric status code of the RPC layer
// (16 for unauthenticated).
void refuseFlat(httplib::Response& res, int status, int code, const std::string& message);

// Answers 200 with the JSON body (a nlohmann::json converts to it).
void answer(httplib::Response& res, const nlohmann::ordered_json& body);

// Answers 404 for a site that does not exist, or that the caller can't see (so its name leaks
// nothing about other tenants).
void siteNotFound(httplib::Response& res, const std::string& name);

// Names inside messages are quoted as the client quotes them.
using base::quote;

}  // namespace quillo::emulator
