// `API`, the one-operation interface through which the deploy core and the MCP tools reach the
// service. The command line serves it with its REST transport; tests serve it with fakes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace quillo::api {

class API {
 public:
  virtual ~API() = default;
  // Sends one request (the body as JSON; null for none) and fills `answer` with the JSON of a
  // successful answer (null for none wanted). A refusal is an HTTP error.
  virtual Error JSON(std::string_view method, std::string path, const base::JsonMap* body,
                     base::Json* answer) = 0;
};

// Fills `rec` leniently from an answer that JSON produced: null leaves it as it is, anything
// but an object fails.
template <class T>
Error decodeAnswer(const base::Json& answer, T& rec) {
  if (answer.is_null()) return Error();
  if (!answer.is_object()) return Error::other("cannot decode the answer: it is not a JSON object");
  base::JsonReader r(answer);
  decode(r, rec);
  return r.error();
}

// Sends one request through `api` and decodes its answer into `rec`.
template <class T>
Error call(API& api, std::string_view method, std::string path, const base::JsonMap* body, T& rec) {
  base::Json answer;
  if (Error e = api.JSON(method, std::move(path), body, &answer); !e.ok()) return e;
  return decodeAnswer(answer, rec);
}

}  // namespace quillo::api
