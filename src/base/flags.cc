/*
 * Parses command-line options into variables that the caller owns. Each definition ties a name to
 * a FlagValue, which turns text into a typed value and writes it through a pointer. A parse takes
 * one option after another, looks up its name and hands the text to that value, until a positional
 * word, a lone "--" or an error stops it; the words left over are kept for the caller. The
 * interspersed form repeats this on the leftovers, so values and the record of given names build
 * up over several parses of one set.
 */
#include "base/flags.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/quote.h"
#include "base/strings.h"
#include "base/timefmt.h"

namespace quillo::base {
namespace {

class stringValue : public FlagValue {
 public:
  explicit stringValue(std::string* p) : p_(p) {}
  Error set(std::string_view v) override {
    *p_ = std::string(v);
    return {};
  }
  std::string str() const override { return *p_; }

 private:
  std::string* p_;
};

class boolValue : public FlagValue {
 public:
  explicit boolValue(bool* p) : p_(p) {}
  Error set(std::string_view v) override {
    auto b = parseBool(v);
    // Returns before the assignment, so a malformed word leaves the variable as it was.
    if (!b) return flagParseError();
    *p_ = *b;
    return {};
  }
  std::string str() const override { return *p_ ? "true" : "false"; }
  bool isBool() const override { return true; }

 private:
  bool* p_;
};

// Reads an int with an optional sign and a base prefix: 0x/0X hex, 0o/0O or a leading 0 octal,
// 0b/0B binary, else decimal.
std::optional<long long> parseInt(std::string_view v, Error& rangeErr) {
  // The digits are gathered without their sign, and the range is checked at the end, where the
  // sign decides the limit.
  std::string_view s = v;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The length check keeps "0" itself a decimal zero. "010" is octal and gives 8, while "08" fails
  // because 8 is no octal digit.
  if (s.size() > 1 && s[0] == '0') {
    const char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16, s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8, s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  // Catches an empty value, a lone sign and a bare prefix such as "0x".
  if (s.empty()) return std::nullopt;
  unsigned long long acc = 0;
  bool overflow = false;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    // Tests before multiplying, since unsigned arithmetic would wrap silently. The loop goes on
    // after an overflow so that a bad character later in the word still makes it malformed rather
    // than out of range.
    if (acc > (ULLONG_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      overflow = true;
    } else {
      acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
  }
  // The negative side reaches one further: with a 32-bit int, -2147483648 is accepted and
  // 2147483648 is not.
  const unsigned long long limit = neg ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
  if (overflow || acc > limit) {
    rangeErr = Error::other("value out of range");
    return std::nullopt;
  }
  return neg ? -static_cast<long long>(acc) : static_cast<long long>(acc);
}

class intValue : public FlagValue {
 public:
  explicit intValue(int* p) : p_(p) {}
  Error set(std::string_view v) override {
    Error rangeErr;
    auto n = parseInt(v, rangeErr);
    // An empty result has two causes: rangeErr is set only for a well-formed number that doesn't
    // fit, and otherwise the text was malformed.
    if (!n) return rangeErr.ok() ? flagParseError() : rangeErr;
    *p_ = static_cast<int>(*n);
    return {};
  }
  std::string str() const override { return std::to_string(*p_); }

 private:
  int* p_;
};

class durationValue : public FlagValue {
 public:
  explicit durationValue(std::chrono::nanoseconds* p) : p_(p) {}
  Error set(std::string_view v) override {
    auto d = parseDuration(v);
    if (!d) return flagParseError();
    *p_ = *d;
    return {};
  }
  std::string str() const override { return formatDuration(*p_); }

 private:
  std::chrono::nanoseconds* p_;
};

}  // namespace

Error flagParseError() {
  return Error::other("parse error");
}

// Matches these exact spellings only, so "yes", "tRUE" and an empty text give nullopt.
std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False")
    return false;
  return std::nullopt;
}

FlagSet::FlagSet(std::string name, std::ostream& errw) : name_(std::move(name)), errw_(errw) {}
FlagSet::~FlagSet() = default;

// Registers a value under its name. The default shown in the summary is v->str() taken here, so
// the variable must already hold its default. `owned` is null for a custom value, which the caller
// keeps. When a name is defined again the new entry replaces the old one, while the earlier value
// object stays in owned_ until the set goes away.
void FlagSet::define(FlagValue* v, std::unique_ptr<FlagValue> owned, std::string name,
                     std::string usage, Kind kind) {
  if (owned) owned_.push_back(std::move(owned));
  // Copies the name, because the next line moves it into the map key.
  Flag f{name, std::move(usage), v, v->str(), kind};
  flags_.insert_or_assign(std::move(name), std::move(f));
}

void FlagSet::stringVar(std::string* p, std::string name, std::string value, std::string usage) {
  *p = std::move(value);
  auto v = std::make_unique<stringValue>(p);
  // Taken before the call: arguments are evaluated in no fixed order, so v.get() beside
  // std::move(v) could already yield null.
  FlagValue* raw = v.get();
  define(raw, std::move(v), std::move(name), std::move(usage), Kind::string);
}

void FlagSet::boolVar(bool* p, std::string name, bool value, std::string usage) {
  *p = value;
  auto v = std::make_unique<boolValue>(p);
  FlagValue* raw = v.get();
  define(raw, std::move(v), std::move(name), std::move(usage), Kind::boolean);
}

void FlagSet::intVar(int* p, std::string name, int value, std::string usage) {
  *p = value;
  auto v = std::make_unique<intValue>(p);
  FlagValue* raw = v.get();
  define(raw, std::move(v), std::move(name), std::move(usage), Kind::integer);
}

void FlagSet::durationVar(std::chrono::nanoseconds* p, std::string name,
                          std::chrono::nanoseconds value, std::string usage) {
  *p = value;
  auto v = std::make_unique<durationValue>(p);
  FlagValue* raw = v.get();
  define(raw, std::move(v), std::move(name), std::move(usage), Kind::duration);
}

void FlagSet::var(FlagValue* v, std::string name, std::string usage) {
  // The default shown is whatever text the value has at this moment, such as items put into a list
  // beforehand.
  define(v, nullptr, std::move(name), std::move(usage), Kind::custom);
}

bool FlagSet::isSet(std::string_view name) const {
  return given_.contains(name);
}

void FlagSet::usage() const {
  if (name_.empty()) {
    errw_ << "Usage:\n";
  } else {
    errw_ << "Usage of " << name_ << ":\n";
  }
  printDefaults(errw_);
}

// Returns the same text that it writes, so a caller that prints the returned error too would show
// it twice.
Error FlagSet::failf(std::string message) {
  errw_ << message << '\n';
  usage();
  return Error::other(std::move(message));
}

// Returns true after one option has been stored. False with `err` untouched is the normal end, and
// false with `err` set is a failure.
bool FlagSet::parseOne(const std::vector<std::string>& words, size_t& pos, Error& err) {
  if (pos >= words.size()) return false;
  const std::string& s = words[pos];
  // A lone "-" and an empty word are too short to be options and stay positional; the size test
  // also guards s[0] and s[1].
  if (s.size() < 2 || s[0] != '-') return false;
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {  // a lone "--" ends the options and is consumed
      ++pos;
      return false;
    }
  }
  std::string_view name = std::string_view(s).substr(dashes);
  // Reached with up to two dashes removed, so "---json" and "--=x" end here.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    err = failf("bad flag syntax: " + s);
    return false;
  }
  ++pos;
  std::optional<std::string_view> value;
  // Splits at the first "=", so "--message=a=b" carries "a=b". The value is cut out before `name`
  // is shortened, as both come from the same view. "--site=" yields a present but empty value,
  // which is not the same as none.
  if (size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  // Looked up before the help check, so a set that defines "h" or "help" gets its own option.
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help" || name == "h") {
      // Prints the summary without failf, so the help text does not open with an error message.
      usage();
      err = Error::other("flag: help requested");
      return false;
    }
    err = failf("flag provided but not defined: -" + std::string(name));
    return false;
  }
  Flag& f = it->second;
  // A boolean takes a value only from its own word: in "--json false" the second word stays
  // positional.
  if (f.value->isBool()) {
    if (value) {
      if (Error e = f.value->set(*value); !e.ok()) {
        err = failf("invalid boolean value " + quote(*value) + " for -" + std::string(name) + ": " +
                    e.text());
        return false;
      }
    } else if (Error e = f.value->set("true"); !e.ok()) {
      err = failf("invalid boolean flag " + std::string(name) + ": " + e.text());
      return false;
    }
  } else {
    // The next word is taken whatever it looks like, so "--message -x" stores "-x" and even "--"
    // would serve as a value.
    if (!value && pos < words.size()) value = words[pos++];
    if (!value) {
      err = failf("flag needs an argument: -" + std::string(name));
      return false;
    }
    if (Error e = f.value->set(*value); !e.ok()) {
      err = failf("invalid value " + quote(*value) + " for flag -" + std::string(name) + ": " +
                  e.text());
      return false;
    }
  }
  // Recorded only once the value was accepted, so isSet() stays false for an option whose sole
  // value was refused.
  given_.insert(f.name);
  return true;
}

// A failure does not undo options already stored by this call, and args() keeps the words of the
// last successful parse.
Error FlagSet::parse(const std::vector<std::string>& words) {
  size_t pos = 0;
  Error err;
  while (parseOne(words, pos, err)) {
  }
  if (!err.ok()) return err;
  args_.assign(words.begin() + static_cast<std::ptrdiff_t>(pos), words.end());
  return {};
}

void FlagSet::printDefaults(std::ostream& out) const {
  for (const auto& [name, f] : flags_) {
    std::string usage = f.usage;
    std::string typeWord;
    // Only a closed pair counts: "site `name`" gives the type word "name" and the text "site
    // name". With a single back-quote the text is left as it is.
    const size_t open = usage.find('`');
    const size_t close = open == std::string::npos ? open : usage.find('`', open + 1);
    if (close != std::string::npos) {
      typeWord = usage.substr(open + 1, close - open - 1);
      // Asks the value, not the kind, so a custom value that stands alone, such as optBool, shows
      // no type word either.
      usage = usage.substr(0, open) + typeWord + usage.substr(close + 1);
    } else if (f.value->isBool()) {
      typeWord = "";
    } else {
      switch (f.kind) {
        case Kind::string:
          typeWord = "string";
          break;
        case Kind::integer:
          typeWord = "int";
          break;
        case Kind::duration:
          typeWord = "duration";
          break;
        case Kind::boolean:
        case Kind::custom:
          typeWord = "value";
          break;
      }
    }
    std::string line = "  -" + name;
    if (!typeWord.empty()) line += " " + typeWord;
    // Two spaces, a dash and a one-letter name make four characters, and then the text fits behind
    // a tab on the same line, as for "  -y". Anything longer, "  -n int" included, puts it on the
    // next line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    // A default equal to the kind's zero text is left out. Custom values have no known zero, so an
    // empty text or "false" counts as one.
    bool zero = true;
    switch (f.kind) {
      case Kind::string:
        zero = f.defValue.empty();
        break;
      case Kind::boolean:
        zero = f.defValue == "false";
        break;
      case Kind::integer:
        zero = f.defValue == "0";
        break;
      case Kind::duration:
        zero = f.defValue == "0s";
        break;
      case Kind::custom:
        zero = f.defValue.empty() || f.defValue == "false";
        break;
    }
    if (!zero) {
      // Only string options get quotes; a custom list shows as a.io,b.io.
      line += f.kind == Kind::string ? " (default " + quote(f.defValue) + ")"
                                     : " (default " + f.defValue + ")";
    }
    out << line << '\n';
  }
}

// With "a -- -- --site=x" the first pass stops at "a"; the second consumes one "--" and stops at
// the other, which becomes positional; the third parses --site=x. The result is "a" and "--".
Result<std::vector<std::string>> parseInterspersed(FlagSet& fs, std::vector<std::string> words) {
  std::vector<std::string> positional;
  while (true) {
    if (Error e = fs.parse(words); !e.ok()) return fail(e);
    const auto& rest = fs.args();
    if (rest.empty()) break;
    // `rest` refers to the set's own list, which the next parse overwrites, so its words are
    // copied out first. Each round takes one word away, which is why the loop ends.
    positional.push_back(rest.front());
    words.assign(rest.begin() + 1, rest.end());
  }
  return positional;
}

// Appends, so items present before parsing stay in front of those given on the command line.
Error listFlag::set(std::string_view v) {
  for (auto& item : splitList(v)) items.push_back(std::move(item));
  return {};
}

std::string listFlag::str() const {
  return join(items, ",");
}

Error optBool::set(std::string_view v) {
  auto b = parseBool(v);
  if (!b) return flagParseError();
  value = b;
  return {};
}

// The empty text while absent is what keeps a default out of the summary.
std::string optBool::str() const {
  if (!value) return "";
  return *value ? "true" : "false";
}

}  // namespace quillo::base
