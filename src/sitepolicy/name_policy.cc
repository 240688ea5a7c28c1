/*
 * Decides whether a new site name is available by holding several reduced forms of it against the
 * parsed lists: the folded name, that name without dashes, and the dashless form again without
 * fillers or without ordinary words. The first rule that matches returns its error, and an empty
 * Error means the name passed them all.
 */
#include "sitepolicy/name_policy.h"

#include <string>

#include "base/strings.h"
#include "sitepolicy/lists.h"

namespace quillo::sitepolicy {
namespace {

// `s` with every occurrence of `word` removed, scanning left to right.
std::string removeAll(std::string s, std::string_view word) {
  // An empty word is found at every position without moving forward, so the loop below would never
  // end.
  if (word.empty()) return s;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(word, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    // The search goes on in the original text, so letters joined by a removal are not matched
    // again: "ab" taken out of "aabb" leaves "ab".
    pos = hit + word.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

}  // namespace

const Error& errTooShort() {
  static const Error e = Error::plain("Site names need at least 4 characters.");
  return e;
}

const Error& errUnavailable() {
  static const Error e = Error::plain("That name isn't available.");
  return e;
}

Error CheckNameMin(std::string_view name, size_t minLen) {
  const Lists& l = lists();
  const std::string n = base::toLower(base::trimSpace(name));
  if (n.size() < minLen) return errTooShort();
  if (l.reserved.contains(n)) return errUnavailable();

  const std::string t = removeAll(n, "-");
  std::string s = t;
  for (const auto& filler : l.fillers) s = removeAll(std::move(s), filler);

  if (l.reserved.contains(t)) return errUnavailable();
  // Applies only when a filler was really removed: "api-login" becomes "apilogin" and then "api",
  // which is reserved.
  if (s != t && (s.empty() || l.reserved.contains(s) || l.weak.contains(s))) {
    return errUnavailable();
  }
  if (l.weak.contains(t)) return errUnavailable();

  std::string u = t;
  // With the ordinary words cut out first, a brand inside one of them no longer matches, but a
  // brand elsewhere in the name still does.
  for (const auto& word : l.ordinary) u = removeAll(std::move(u), word);
  for (const auto& brand : l.strong) {
    if (u.find(brand) != std::string::npos) return errUnavailable();
  }
  return {};
}

}  // namespace quillo::sitepolicy
