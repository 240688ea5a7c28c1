// The access operations: list the tenant's access policies, give a site a rule or a policy, set
// its sign-in identity, and upload the sign-in page's images.
#include <nlohmann/json.hpp>

#include <cctype>

#include "base/encoding.h"
#include "base/json.h"
#include "base/utf8.h"
#include "emulator/core/auth.h"
#include "emulator/core/crypto.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/access.h"
#include "emulator/records/sites.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {
namespace {

// Turns HTTP requests about access policies, site rules, sign-in identities and images into
// checked records in the store. A handler opens the call first and then checks its input;
// openCall, requireSite, sourceOf and requestsOf write the refusal themselves, so a handler that
// gets nothing back just returns. The two site changes start in openSiteChange, check the whole
// request before they write, and read the site again for the answer. An image has to be uploaded
// before an identity can name it, since setIdentity looks it up by the SHA-256 that
// uploadSignInIcon returned and compares the tenant.
constexpr int64_t kImageLimit = 524288;

// A member of another type reads as empty text, just like an absent one, so a caller that must
// refuse a wrong type checks it before, as sourceOf does. The contains test comes first because
// operator[] on a const JSON object must not be given a missing key.
std::string textOf(const nlohmann::json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

// Empty counts as known, so a request without a source passes and sourceOf returns an empty string
// rather than nothing.
bool knownSource(const std::string& source) {
  return source.empty() || source == "SETTINGS_SOURCE_UNSPECIFIED" ||
         source == "SETTINGS_SOURCE_DEFAULT" || source == "SETTINGS_SOURCE_SITE" ||
         source == "SETTINGS_SOURCE_FOLDER_FILE" || source == "SETTINGS_SOURCE_CONFIG_FLAG";
}

// Only these two names lead setAccess and setIdentity to ask ignoresConfigFiles; a change with
// another source, or with none, skips that question.
bool fileSource(const std::string& source) {
  return source == "SETTINGS_SOURCE_FOLDER_FILE" || source == "SETTINGS_SOURCE_CONFIG_FLAG";
}

// The "source" member: checked, or a 400 answered and nothing returned.
std::optional<std::string> sourceOf(const nlohmann::json& body, httplib::Response& res) {
  // Null is let through because textOf reads it as empty, the same as an absent member. A number
  // or a list would read as empty too, so it is refused here before textOf can hide it.
  if (body.contains("source") && !body["source"].is_null() && !body["source"].is_string()) {
    refuse(res, 400, "QLX-SOURCE-INVALID", "\"source\" must be a settings source name.");
    return std::nullopt;
  }
  std::string source = textOf(body, "source");
  if (!knownSource(source)) {
    refuse(res, 400, "QLX-SOURCE-INVALID", "The source " + quote(source) + " is not known.");
    return std::nullopt;
  }
  return source;
}

// {"enabled","expiryDays"} from a request's "requests"; null when absent.
std::optional<nlohmann::json> requestsOf(const nlohmann::json& body, httplib::Response& res) {
  // A JSON null inside a filled optional means that no requests were given, while an empty
  // optional means that a refusal is already written. setAccess tests only the optional.
  if (!body.contains("requests") || body["requests"].is_null()) return nlohmann::json();
  const auto& r = body["requests"];
  auto bad = [&res](const std::string& why) {
    refuse(res, 400, "QLX-REQUESTS-INVALID", "The access requests are not valid: " + why + ".");
    return std::nullopt;
  };
  if (!r.is_object()) return bad("\"requests\" must be an object");
  nlohmann::json out = nlohmann::json::object();
  // Absent and null members are not copied, so {"enabled":true,"expiryDays":null} comes out as
  // {"enabled":true}, and an empty object stays empty.
  if (r.contains("enabled") && !r["enabled"].is_null()) {
    if (!r["enabled"].is_boolean()) return bad("\"enabled\" must be true or false");
    out["enabled"] = r["enabled"];
  }
  if (r.contains("expiryDays") && !r["expiryDays"].is_null()) {
    if (!r["expiryDays"].is_number_integer()) return bad("\"expiryDays\" must be a whole number");
    int64_t days = r["expiryDays"].get<int64_t>();
    // Both ends are allowed: 0 and 3650 pass, -1 and 3651 are refused. A value such as 7.0 was
    // turned away above, because the JSON library holds it as a float.
    if (days < 0 || days > 3650) return bad("\"expiryDays\" must be 0 to 3650");
    out["expiryDays"] = days;
  }
  return out;
}

void listPolicies(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::none);
  if (!call) return;
  const std::string& tenant = call->tenant;
  // Started as an array so that a tenant without policies gets [] in the answer; a
  // default-constructed value would be written as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& pol : policiesOf(s.store(), tenant)) list.push_back(policyJSON(s.store(), pol));
  answer(res, {{"policies", list}});
}

// A change to a site's access or identity: the call, the site its path names and the
// "source" its body gives; nothing when one of them was refused (the refusal is answered).
struct siteChange {
  Call call;
  // Filled whenever openSiteChange returns a change, so the handlers read it without a test.
  std::optional<Site> site;
  std::string source;
};

std::optional<siteChange> openSiteChange(Server& s, const httplib::Request& req,
                                         httplib::Response& res) {
  // The order decides which refusal the client sees: a request with an unknown site and a bad
  // source is told of the site only.
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return std::nullopt;
  auto site = requireSite(s, call->tenant, req.matches[1], res);
  if (!site) return std::nullopt;
  auto source = sourceOf(*call->body, res);
  if (!source) return std::nullopt;
  return siteChange{std::move(*call), std::move(site), std::move(*source)};
}

void setAccess(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto change = openSiteChange(s, req, res);
  if (!change) return;
  // This and the names below refer into `change`, which therefore has to live until the handler
  // ends.
  auto& body = change->call.body;
  const std::string& tenant = change->call.tenant;
  auto& site = change->site;
  const std::string& source = change->source;
  auto requests = requestsOf(*body, res);
  if (!requests) return;

  const bool hasRule = body->contains("access") && !(*body)["access"].is_null();
  const std::string policyID = textOf(*body, "policyId");
  // The two sides are equal when both are given (true == true) or neither is (false == false), and
  // both cases are refused. A "policyId" that is not a text reads as empty and counts as not
  // given.
  if (hasRule == !policyID.empty()) {
    refuse(res, 400, "QLX-ACCESS-INVALID",
           "Give either an access rule or an access policy, not both and not neither.");
    return;
  }
  std::optional<AccessRule> rule;
  std::optional<AccessPolicy> policy;
  if (hasRule) {
    std::string why;
    rule = accessFromJSON((*body)["access"], why);
    if (!rule) {
      refuse(res, 400, "QLX-ACCESS-INVALID", "The access rule is not valid: " + why + ".");
      return;
    }
    // One domain without addresses is enough, and so is one address without domains.
    if (rule->mode == "MODE_EMAILS" && rule->emails.empty() && rule->domains.empty()) {
      refuse(res, 400, "QLX-ACCESS-INVALID",
             "An access rule for specific emails needs at least one address or domain.");
      return;
    }
  } else {
    // The form is checked before the lookup, so a malformed ID gets a 400 and a well-formed one
    // that isn't found for this tenant gets a 404.
    if (!isUUID(policyID)) {
      refuse(res, 400, "QLX-POLICY-INVALID",
             "The policy ID " + quote(policyID) + " is not a valid UUID.");
      return;
    }
    policy = policyByID(s.store(), tenant, policyID);
    if (!policy) {
      refuse(res, 404, "QLX-POLICY-404", "The access policy " + quote(policyID) + " wasn't found.");
      return;
    }
  }
  // Asked only after the request is checked, so a malformed rule is refused even for a site that
  // ignores config files. A valid one gets a success answer with "configIgnored", and the setters
  // below are not reached.
  if (fileSource(source) && ignoresConfigFiles(s.store(), *site)) {
    answer(res, {{"site", siteJSON(s.store(), *site, s.base())}, {"configIgnored", true}});
    return;
  }
  // Exactly one of `rule` and `policy` is filled here, so testing `rule` both picks the setter and
  // makes the other dereference valid.
  Error e = rule ? setSiteRule(s.store(), *site, *rule, *requests)
                 : setSitePolicy(s.store(), *site, *policy);
  if (!e.ok()) {
    refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    return;
  }
  // The local record dates from before the write, so it is fetched again for the answer.
  site = siteByName(s.store(), site->name);
  answer(res, {{"site", siteJSON(s.store(), *site, s.base())}});
}

// Moves on by the size of each decoded rune, so it counts code points, not bytes: "é" takes two
// bytes in UTF-8 and counts as one. The loop ends only if decodeRune gives a size above zero for
// any non-empty input.
size_t charCount(const std::string& s) {
  size_t n = 0;
  std::string_view v = s;
  while (!v.empty()) {
    v.remove_prefix(base::decodeRune(v).size);
    ++n;
  }
  return n;
}

// "#1a2B3c" passes; "#fff" fails on its length of 4. The cast below is needed because isxdigit is
// undefined for negative char values.
bool hexColor(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < c.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return false;
  }
  return true;
}

void setIdentity(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto change = openSiteChange(s, req, res);
  if (!change) return;
  auto& body = change->call.body;
  const std::string& tenant = change->call.tenant;
  auto& site = change->site;
  const std::string& source = change->source;
  auto bad = [&res](const std::string& why) {
    refuse(res, 400, "QLX-IDENTITY-INVALID", "The sign-in identity is not valid: " + why + ".");
  };
  // An absent "identity" is read as an empty object and goes on; an explicit null is not an object
  // and is refused.
  const nlohmann::json id =
      body->contains("identity") ? (*body)["identity"] : nlohmann::json::object();
  if (!id.is_object()) return bad("\"identity\" must be an object");
  nlohmann::ordered_json saved = nlohmann::ordered_json::object();
  // Only these keys reach `saved`: unknown ones are dropped without an error, and null or empty
  // texts are left out.
  for (const char* key : {"name", "color", "message", "iconSha256", "iconType", "backgroundSha256",
                          "backgroundType"}) {
    if (!id.contains(key) || id[key].is_null()) continue;
    if (!id[key].is_string()) return bad(std::string("\"") + key + "\" must be a text");
    if (!id[key].get<std::string>().empty()) saved[key] = id[key];
  }
  const std::string name = textOf(id, "name"), color = textOf(id, "color"),
                    message = textOf(id, "message");
  if (charCount(name) > 60) return bad("the name is up to 60 characters");
  if (charCount(message) > 200) return bad("the message is up to 200 characters");
  if (!color.empty() && !hexColor(color)) return bad("the color is \"#\" and six hex digits");
  // Each hash is checked together with its type, for the icon and then for the background; a pair
  // without a hash is skipped.
  for (auto [shaKey, typeKey] :
       {std::pair{"iconSha256", "iconType"}, std::pair{"backgroundSha256", "backgroundType"}}) {
    const std::string sha = textOf(id, shaKey);
    if (sha.empty()) continue;
    auto img = imageBySha(s.store(), sha);
    // Another tenant's image gets the same answer as an unknown hash, so the reply doesn't reveal
    // that it exists.
    if (!img || img->tenantID != tenant) {
      return bad(std::string("no uploaded image has the ") + shaKey + " " + quote(sha));
    }
    // The type found from the bytes at upload decides, so a request that leaves the type out
    // beside a hash is refused as well.
    if (textOf(id, typeKey) != img->type) {
      return bad(std::string("\"") + typeKey + "\" must be " + quote(img->type));
    }
  }
  if (fileSource(source) && ignoresConfigFiles(s.store(), *site)) {
    answer(res, {{"site", siteJSON(s.store(), *site, s.base())}, {"configIgnored", true}});
    return;
  }
  if (Error e = setSiteIdentity(s.store(), *site, saved); !e.ok()) {
    refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    return;
  }
  site = siteByName(s.store(), site->name);
  answer(res, {{"site", siteJSON(s.store(), *site, s.base())}});
}

// The media type of an image by its first bytes; empty when it is none the page can show.
std::string sniff(const std::string& b) {
  auto starts = [&b](std::string_view sig) { return b.starts_with(sig); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  // A RIFF file holds its form name at bytes 8 to 11, after the tag and a four-byte length, hence
  // the minimum of 12 bytes.
  if (b.size() >= 12 && starts("RIFF") && b.compare(8, 4, "WEBP") == 0) return "image/webp";
  // Compared byte by byte because a string literal that starts with a zero byte would become an
  // empty string_view, and every input starts with that.
  if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) return "image/x-icon";
  // SVG has no fixed first bytes: the first character after white space must be "<", and "<svg"
  // may come later, after an XML declaration or a comment.
  size_t first = b.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && b[first] == '<' && b.find("<svg") != std::string::npos) {
    return "image/svg+xml";
  }
  return "";
}

void uploadSignInIcon(Server& s, const httplib::Request& req, httplib::Response& res) {
  auto call = openCall(s, req, res, RequestBody::json);
  if (!call) return;
  auto& body = call->body;
  const std::string& tenant = call->tenant;
  auto bad = [&res](const std::string& why) {
    refuse(res, 400, "QLX-IMAGE-INVALID", "The image was not accepted: " + why + ".");
  };
  const std::string kind = textOf(*body, "kind");
  if (kind != "" && kind != "icon" && kind != "background") {
    return bad("\"kind\" must be empty, \"icon\" or \"background\"");
  }
  auto site = requireSite(s, tenant, textOf(*body, "siteName"), res);
  if (!site) return;
  auto bytes = base::base64Decode(textOf(*body, "image"));
  if (!bytes) return bad("\"image\" must be base64");
  if (bytes->empty()) return bad("the image is empty");
  // The limit is on the decoded bytes, not on the longer base64 text; exactly 524288 bytes still
  // pass.
  if (static_cast<int64_t>(bytes->size()) > kImageLimit) {
    refuse(res, 413, "QLX-IMAGE-TOO-LARGE", "The image is larger than 512 KiB.");
    return;
  }
  const std::string type = sniff(*bytes);
  const bool background = kind == "background";
  // The type comes from sniff, not from the request. A background may be a JPEG but not an SVG or
  // ICO; for an icon it is the reverse. An unrecognised image has an empty type and fails both
  // lists.
  const bool allowed = background
                           ? (type == "image/png" || type == "image/jpeg" || type == "image/webp")
                           : (type == "image/png" || type == "image/svg+xml" ||
                              type == "image/webp" || type == "image/x-icon");
  if (!allowed) {
    return bad(background ? "a background is a PNG, JPEG or WebP image"
                          : "an icon is a PNG, SVG, WebP or ICO image");
  }
  // An empty kind is recorded as "icon". The tenant stored here is the one setIdentity compares.
  SignInImage img{base::sha256Hex(*bytes),
                  type,
                  tenant,
                  site->name,
                  background ? "background" : "icon",
                  static_cast<int64_t>(bytes->size())};
  if (Error e = storeImage(s.store(), img, *bytes); !e.ok()) {
    refuse(res, 500, "QLX-INTERNAL", "Something went wrong on our side.");
    return;
  }
  // A background is answered under the same two member names as an icon.
  answer(res, {{"iconSha256", img.sha256}, {"iconType", img.type}});
}

}  // namespace

// The handlers hold the server by reference, so it must outlive them. The group in a site path is
// what requireSite gets as req.matches[1].
void registerAccess(Server& s) {
  s.get("/v1/quillo/access-policies",
        [&s](const auto& req, auto& res) { listPolicies(s, req, res); });
  s.put("/v1/quillo/sites/([^/]+)/access",
        [&s](const auto& req, auto& res) { setAccess(s, req, res); });
  s.put("/v1/quillo/sites/([^/]+)/identity",
        [&s](const auto& req, auto& res) { setIdentity(s, req, res); });
  s.post("/v1/quillo/sign-in-icons",
         [&s](const auto& req, auto& res) { uploadSignInIcon(s, req, res); });
}

}  // namespace quillo::emulator
