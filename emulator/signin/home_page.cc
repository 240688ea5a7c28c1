// The web app's pages.
#include "emulator/core/server.h"
#include "emulator/routes/routes.h"

namespace quillo::emulator {

void registerWeb(Server& s) {
  // The page is built inside the handler because base() is known only once the server is bound;
  // text built during registration could be left without the address and port.
  s.get("/", [&s](const httplib::Request&, httplib::Response& res) {
    std::string page =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>quillo emulator</title></head>\n<body><h1>quillo emulator</h1>\n"
        "<p>A local stand-in for the quillo hosting service, listening on " +
        s.base() + ".</p>\n</body></html>\n";
    res.set_content(page, "text/html; charset=utf-8");
  });
}

}  // namespace quillo::emulator
