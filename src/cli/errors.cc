/*
 * Turns a refused request into one sentence a person can act on, and prints the error that ends a
 * run. newHTTPError drives the first part: parseAPIError takes message, code and reference out of
 * the body, then the first source that applies supplies the sentence. Those sources are a refusal
 * known by its wording (plainRefusal), the service's own sentence when humanText accepts it and
 * the status is below 500, and last plainStatus, which joins the status to the operation named by
 * what. report works on the finished Error and depends on none of these steps.
 */
#include "cli/errors.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include "api/paths.h"
#include "base/json.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/terminal.h"

namespace quillo::cli {
namespace {

std::string trimmed(std::string_view s) {
  return std::string(base::trimSpace(s));
}

// Reads one member as text; false when it is there with another type.
bool textMember(const base::Json& obj, std::string_view name, std::string& out) {
  const base::Json* v = base::member(obj, name);
  // Absent and null both leave `out` untouched, so an empty string in the caller means "not
  // given".
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

// Gives up to `whole`, the trimmed body as message without code or reference, as soon as the body
// isn't JSON or a member has the wrong type. The members are gathered in locals first, so a
// half-read answer is not returned.
apiError parseAPIError(std::string_view body) {
  apiError whole{trimmed(body), "", ""};
  auto parsed = base::parseJSON(body);
  if (!parsed || !(parsed->is_object() || parsed->is_null())) return whole;
  const base::Json& obj = *parsed;

  std::string nestedMsg, nestedCode, nestedRef, flatMsg, flatRef, flatCode;
  if (const base::Json* e = base::member(obj, "error"); e != nullptr && !e->is_null()) {
    if (!e->is_object()) return whole;
    if (!textMember(*e, "message", nestedMsg) || !textMember(*e, "code", nestedCode) ||
        !textMember(*e, "reference", nestedRef)) {
      return whole;
    }
  }
  if (!textMember(obj, "message", flatMsg) || !textMember(obj, "reference", flatRef)) return whole;
  // A flat code of another type is skipped rather than failing the parse: {"code":5,"message":"not
  // found"} still yields its message, with an empty code.
  if (const base::Json* c = base::member(obj, "code"); c != nullptr && c->is_string()) {
    flatCode = c->get<std::string>();
  }
  apiError out;
  // Each member is chosen on its own, nested before flat, so one answer may mix both forms: a
  // nested message can go with a flat code.
  out.message = !nestedMsg.empty() ? nestedMsg : flatMsg;
  out.code = !nestedCode.empty() ? nestedCode : flatCode;
  out.reference = !nestedRef.empty() ? nestedRef : flatRef;
  // An answer of "{}" gets "{}" as its message; humanText refuses the braces, so the status
  // decides the sentence.
  if (out.message.empty()) out.message = trimmed(body);
  return out;
}

// Accepts a capital letter first, at least one white space, no braces or angle brackets, and at
// most 300 bytes. The single \s is the only place a newline can match, so two lines pass and three
// don't. JSON and HTML fail on their brackets.
bool humanText(std::string_view message) {
  // Latin-1 mode so that every byte is one character, as the pattern's classes intend.
  static const RE2 sentence("^[A-Z][^{}<>\\n]*\\s[^{}<>\\n]*$", RE2::Latin1);
  if (message.size() > 300) return false;
  if (message.find("rpc error") != std::string_view::npos) return false;
  return RE2::FullMatch(re2::StringPiece(message.data(), message.size()), sentence);
}

std::optional<std::string> plainRefusal(std::string_view message) {
  constexpr std::string_view tooOld = "Your quillo CLI is too old";
  // This text is kept to the end of the message, because what follows the phrase may say how to
  // update. The texts below are returned alone, without the words around them.
  if (auto at = message.find(tooOld); at != std::string_view::npos) {
    return std::string(message.substr(at));
  }
  for (std::string_view text : {
           std::string_view(
               "We need to take a look at this deploy before it goes live. We'll email you."),
           std::string_view("Verify your email to make a site public."),
       }) {
    if (message.find(text) != std::string_view::npos) return std::string(text);
  }
  return std::nullopt;
}

// The rules run from top to bottom and the first match wins. Most look at the path alone, so a GET
// on "/domains" also reads as a change.
std::string what(std::string_view method, std::string_view path) {
  if (path.ends_with(":plan")) return "Couldn't check the deploy";
  if (path.ends_with(":finish")) return "Couldn't publish the deploy";
  if (path.ends_with(":activate")) return "Couldn't make that deploy live";
  if (path.ends_with("/deploys") && method == "POST") return "Couldn't start the deploy";
  if (path.ends_with("/access") || path.find("/access-") != std::string_view::npos) {
    return "Couldn't change who can open the site";
  }
  if (path.ends_with("/settings")) return "Couldn't change the site's settings";
  if (path.ends_with("/domains") || path.find("/domains/") != std::string_view::npos) {
    return "Couldn't change the site's domains";
  }
  // Equality, not a prefix: a path below the site list that no rule above caught gets the general
  // sentence.
  if (path == api::kSitesPath) {
    return method == "POST" ? "Couldn't create the site" : "Couldn't list your sites";
  }
  return "The request failed";
}

std::string plainStatus(int status, std::string_view op) {
  switch (status) {
    case 401:
      return "You're not signed in. Run: quillo login. Trying again won't help until you do.";
    case 403:
      return fmt::format(
          "{}: you don't have permission. Ask the site's owner for access. Trying "
          "again won't help.",
          op);
    case 404:
      return fmt::format(
          "{}: that site or item wasn't found. Check the name. Trying again won't "
          "help.",
          op);
    case 409:
      return fmt::format(
          "{}: it conflicts with something that already exists, such as a name "
          "that is taken. Change it, then try again.",
          op);
    case 402:
    case 413:
      return fmt::format(
          "{}: it is over your plan's size or storage limit. Free up space or "
          "upgrade; trying again won't help.",
          op);
    case 429:
      return fmt::format(
          "{}: too many requests. Wait a minute, then try again; it is safe to "
          "retry.",
          op);
    default:
      break;
  }
  // Tested after the switch, which has no case from 500 up. What is left, such as 400 or 418, gets
  // the last sentence with its number.
  if (status >= 500) {
    return fmt::format(
        "{}: quillo had a problem on our side. It is safe to try again; if it "
        "keeps failing, send us the reference below.",
        op);
  }
  return fmt::format("{}: the server refused it ({}). Trying again won't help.", op, status);
}

HttpError newHTTPError(std::string_view method, std::string_view path, int status,
                       std::string_view body, WithBody withBody) {
  apiError parsed = parseAPIError(body);
  HttpError e;
  e.code = status;
  e.errCode = parsed.code;
  e.reference = parsed.reference;
  e.raw = trimmed(body);
  // Comes before the status test, so a known refusal is shown even with a status of 500 or more.
  if (auto plain = plainRefusal(parsed.message)) {
    e.msg = *plain;
  } else if (humanText(parsed.message) && status < 500) {
    std::string msg = parsed.message;
    while (!msg.empty() && msg.back() == ' ') msg.pop_back();
    // Adds only the missing full stop: "That name is taken" gets ". " and "Slow down please." gets
    // " ". Trailing blanks went first, or they would hide a full stop.
    msg += msg.ends_with('.') ? " " : ". ";
    msg +=
        status == 429 ? "It is safe to try again." : "Trying again won't help until that changes.";
    e.msg = std::move(msg);
  } else {
    e.msg = plainStatus(status, what(method, path));
  }
  if (withBody == WithBody::yes && !e.raw.empty()) e.msg += "\n" + e.raw;
  return e;
}

void report(std::ostream& w, const Error& err, bool color) {
  if (err.ok()) return;
  // Every text here may carry the service's words (a refusal, a reason phrase, a name), so none
  // reaches the terminal with its control characters.
  using base::LineBreaks;
  using base::terminalSafe;
  // Looks inside wrapped errors too; the outer words are then dropped and the refusal's sentence
  // stands alone.
  if (const HttpError* h = err.findHTTP()) {
    w << terminalSafe(h->msg, LineBreaks::keep) << '\n';
    // The colour goes on after terminalSafe, which would otherwise escape its codes as well.
    if (std::string d = h->Detail(); !d.empty())
      w << base::paint(color, base::ansi::dim, terminalSafe(d)) << '\n';
  } else if (err.kind() == ErrorKind::plain) {
    w << terminalSafe(err.text(), LineBreaks::keep) << '\n';
  } else {
    w << "quillo: " << terminalSafe(err.text(), LineBreaks::keep) << '\n';
  }
  w.flush();
}

}  // namespace quillo::cli
