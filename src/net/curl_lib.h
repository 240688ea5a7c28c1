// libcurl, loaded when the program first needs it rather than when it starts: it brings some
// thirty libraries of its own (TLS stacks, LDAP, Kerberos, SSH), and mapping them takes longer
// than many a whole command. A command that will talk to the network starts the loading on a
// thread of its own (preloadCurl), so that it happens while the command does its own work.
// Only the HTTP client includes this header.
#pragma once

#include <curl/curl.h>

#include <string>

namespace quillo::net {

// The libcurl functions the HTTP client calls, with curl_global_init already done.
struct CurlLib {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
};

// The library, loaded on the first call from any thread (later calls wait for that one); null
// when it cannot be loaded, with the reason in `why`.
const CurlLib* curlLib(std::string* why = nullptr);

// preloadCurl (http.h) starts the loading ahead of the first request.

}  // namespace quillo::net
