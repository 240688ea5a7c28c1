// How refusals by the service become one plain sentence, and how any error is printed at the
// end of a run. The service's error body comes in a nested form {"error": {code, message,
// reference}} or a flat one {code, message, reference}; its own sentences are kept when they
// read as sentences, otherwise the sentence comes from the operation and the status.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillo::cli {

struct apiError {
  std::string message;
  std::string code;
  std::string reference;
};

apiError parseAPIError(std::string_view body);
// Whether a refusal's message ends with the answer's body, as "--verbose" asks.
enum class WithBody { no, yes };
HttpError newHTTPError(std::string_view method, std::string_view path, int status,
                       std::string_view body, WithBody withBody);
bool humanText(std::string_view message);
std::string plainStatus(int status, std::string_view operation);
std::string what(std::string_view method, std::string_view path);
// The part of the message to show word for word, or nullopt.
std::optional<std::string> plainRefusal(std::string_view message);

// Writes the error at the end of a run: a refusal's sentence and its dim support line, a plain
// sentence as it stands, anything else behind "quillo: ".
void report(std::ostream& w, const Error& err, bool color);

}  // namespace quillo::cli
