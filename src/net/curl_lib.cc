#include "net/curl_lib.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

#include "net/http.h"

namespace quillo::net {

namespace {

// The name of the shared library by its interface version, as the system's loader would find it.
constexpr const char* kSoname = "libcurl.so.4";

struct loaded {
  CurlLib lib{};
  bool ok = false;
  std::string why;
};

template <class F>
bool bind(void* handle, const char* name, F& fn, std::string& why) {
  fn = reinterpret_cast<F>(::dlsym(handle, name));  // NOLINT: the only way to a symbol
  if (fn == nullptr && why.empty()) why = std::string("libcurl lacks ") + name;
  return fn != nullptr;
}

loaded load() {
  loaded l;
  void* h = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* err = ::dlerror();
    l.why = std::string("cannot load ") + kSoname + ": " + (err != nullptr ? err : "not found");
    return l;
  }
  CurlLib& c = l.lib;
  decltype(&curl_global_init) globalInit = nullptr;
  bool all = bind(h, "curl_global_init", globalInit, l.why) &&
             bind(h, "curl_easy_init", c.easy_init, l.why) &&
             bind(h, "curl_easy_setopt", c.easy_setopt, l.why) &&
             bind(h, "curl_easy_getinfo", c.easy_getinfo, l.why) &&
             bind(h, "curl_easy_perform", c.easy_perform, l.why) &&
             bind(h, "curl_easy_cleanup", c.easy_cleanup, l.why) &&
             bind(h, "curl_easy_strerror", c.easy_strerror, l.why) &&
             bind(h, "curl_slist_append", c.slist_append, l.why) &&
             bind(h, "curl_slist_free_all", c.slist_free_all, l.why) &&
             bind(h, "curl_share_init", c.share_init, l.why) &&
             bind(h, "curl_share_setopt", c.share_setopt, l.why) &&
             bind(h, "curl_share_cleanup", c.share_cleanup, l.why);
  if (!all) return l;  // the handle stays open: nothing is unloaded in this program
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.why = "libcurl could not be set up";
    return l;
  }
  l.ok = true;
  return l;
}

const loaded& once() {
  // The first caller loads, the others wait for it. Never freed: the preloading thread may
  // still be finishing while the program's statics are destroyed.
  static const loaded* l = new loaded(load());
  return *l;
}

// The preloading thread, joined when the program ends so that it never outlives the loader's
// own state.
struct preloader {
  std::once_flag started;
  std::thread t;
  ~preloader() {
    if (t.joinable()) t.join();
  }
};

preloader& thePreloader() {
  static preloader p;
  return p;
}

}  // namespace

const CurlLib* curlLib(std::string* why) {
  const loaded& l = once();
  if (!l.ok && why != nullptr) *why = l.why;
  return l.ok ? &l.lib : nullptr;
}

void preloadCurl() {
  preloader& p = thePreloader();
  std::call_once(p.started, [&p] { p.t = std::thread([] { (void)once(); }); });
}

}  // namespace quillo::net
