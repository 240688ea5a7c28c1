// Command-line option sets. Each command builds one set named after the command and defines its
// options on it. Options are written with one or two dashes ("-json" and "--json" are the same);
// a value follows after "=" in the same word or as the next word; boolean options stand alone or
// take "=true"/"=false" (also 1, 0, t, f, T, F, TRUE, FALSE, True, False). Parsing stops at the
// first positional word ("-" alone is one) or after a lone "--", which is consumed.
//
// On an unknown option, a missing value or a malformed one the set writes its message and the
// option summary to its error stream and fails with that message. "-h", "-help" and "--help",
// unless defined, write the summary and fail with "flag: help requested".
//
// A set is used by one thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quillo::base {

// A custom option value. set() receives the text given on the command line; an error's text is
// shown after "invalid value ... for flag -NAME: ". str() is the value's text form; the text at
// definition time is the default shown in the summary (when not empty). A value whose isBool()
// is true stands alone on the command line, which sets it with "true".
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual Error set(std::string_view v) = 0;
  virtual std::string str() const = 0;
  virtual bool isBool() const { return false; }
};

// The text error of a value that cannot be read ("parse error").
Error flagParseError();

// Reads a boolean the way options do: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> parseBool(std::string_view v);

class FlagSet {
 public:
  // `errw` receives the messages and the summary; it must outlive the set.
  FlagSet(std::string name, std::ostream& errw);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  ~FlagSet();

  // Define options. Each stores its default into *p at once; *p must outlive the set. A name may
  // be defined once per set (a later definition replaces an earlier one). In `usage`, a word in
  // back-quotes names the option's value in the summary.
  void stringVar(std::string* p, std::string name, std::string value, std::string usage);
  void boolVar(bool* p, std::string name, bool value, std::string usage);
  void intVar(int* p, std::string name, int value, std::string usage);
  void durationVar(std::chrono::nanoseconds* p, std::string name, std::chrono::nanoseconds value,
                   std::string usage);
  // A custom value; `v` must outlive the set.
  void var(FlagValue* v, std::string name, std::string usage);

  // Parses options from the start of `words`; on success args() holds the words after them. On
  // failure the message and summary have been written to the error stream.
  Error parse(const std::vector<std::string>& words);
  // The words left over by the last parse.
  const std::vector<std::string>& args() const { return args_; }
  // True when an option of that name was given in any parse of this set.
  bool isSet(std::string_view name) const;
  // The option summary: one entry per option, sorted by name.
  void printDefaults(std::ostream& out) const;
  const std::string& name() const { return name_; }

 private:
  enum class Kind { string, boolean, integer, duration, custom };
  struct Flag {
    std::string name;
    std::string usage;
    FlagValue* value = nullptr;
    std::string defValue;
    Kind kind = Kind::custom;
  };
  void define(FlagValue* v, std::unique_ptr<FlagValue> owned, std::string name, std::string usage,
              Kind kind);
  // Parses the option at words[pos] and advances pos past it and its value; false when option
  // parsing ends there (or fails, with `err` set).
  bool parseOne(const std::vector<std::string>& words, size_t& pos, Error& err);
  Error failf(std::string message);
  void usage() const;

  std::string name_;
  std::ostream& errw_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::unique_ptr<FlagValue>> owned_;
  std::set<std::string, std::less<>> given_;
  std::vector<std::string> args_;
};

// Parses `words` with `fs`, letting positional words stand anywhere among the options: after
// each pass the first remaining word is taken as a positional word and the rest is parsed again,
// until nothing remains. The word right after a lone "--" is taken as positional even if it
// begins with "-"; option parsing resumes after it. Returns the positional words in order, or
// the set's error.
Result<std::vector<std::string>> parseInterspersed(FlagSet& fs, std::vector<std::string> words);

// A repeatable option holding a list: each value is split with splitList and every item is
// appended, so "--email a,b --email c" gives three items. Its text form joins them with ",".
class listFlag : public FlagValue {
 public:
  std::vector<std::string> items;

  Error set(std::string_view v) override;
  std::string str() const override;
};

// A boolean option that is absent unless given: `value` stays empty until the command line sets
// it, explicitly true or false.
class optBool : public FlagValue {
 public:
  std::optional<bool> value;

  Error set(std::string_view v) override;
  // "true" or "false"; empty while absent.
  std::string str() const override;
  bool isBool() const override { return true; }
};

}  // namespace quillo::base
