// A recording stand-in for the service behind `API`: it keeps every request (method, path,
// body) and answers with the canned replies set for the method and path, in turn (the last one
// again once they run out), and fails a request it was not told about.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "base/json.h"

namespace quillo::api {

struct recordedCall {
  std::string method;
  std::string path;
  base::Json body;  // null when the request had none
};

class fakeAPI : public API {
 public:
  // A JSON answer to "method path".
  void answer(const std::string& method, const std::string& path, base::Json json) {
    replies_[{method, path}].push_back({Error(), std::move(json)});
  }
  // A refusal of "method path" with `status`.
  void refuse(const std::string& method, const std::string& path, int status) {
    failWith(method, path, Error::http(HttpError{status, "refused", "", "", ""}));
  }
  // Any other error for "method path".
  void failWith(const std::string& method, const std::string& path, Error e) {
    replies_[{method, path}].push_back({std::move(e), base::Json()});
  }

  Error JSON(std::string_view method, std::string path, const base::JsonMap* body,
             base::Json* answer) override {
    calls.push_back({std::string(method), path, body ? base::mapToJSON(*body) : base::Json()});
    auto it = replies_.find({std::string(method), path});
    if (it == replies_.end() || it->second.empty()) {
      return Error::other("unexpected request " + std::string(method) + " " + path);
    }
    canned r = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    if (r.err.ok() && answer != nullptr) *answer = std::move(r.json);
    return r.err;
  }

  // The requests made to "method path", in order.
  std::vector<recordedCall> to(const std::string& method, const std::string& path) const {
    std::vector<recordedCall> out;
    for (const auto& c : calls) {
      if (c.method == method && c.path == path) out.push_back(c);
    }
    return out;
  }

  std::vector<recordedCall> calls;

 private:
  struct canned {
    Error err;
    base::Json json;
  };
  std::map<std::pair<std::string, std::string>, std::vector<canned>> replies_;
};

}  // namespace quillo::api
