/*
 * Finds a media type for a path in a fixed extension table, and judges from a media type whether
 * its content is worth compressing. The pack builder feeds the result of the first into the
 * second. The second looks only at the form of the type string and does not consult the table, so
 * moving a row between the table's two groups changes nothing. The table is built on first use and
 * only read afterwards, which lets threads share it without a lock.
 */
#include "sitepack/media.h"

#include <map>

#include "base/strings.h"

namespace quillo::sitepack {

namespace {

// Keys are lower case and include the dot, because the lookup lower-cases the extension and keeps
// its dot; a key written otherwise would not be found.
const std::map<std::string, std::string, std::less<>>& table() {
  // The language runs this initializer once even when several threads arrive together. The map is
  // not deleted, so the returned reference stays valid until the process ends.
  static const auto* t = [] {
    auto* m = new std::map<std::string, std::string, std::less<>>{
        // compressible
        {".css", "text/css; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},
        {".ehtml", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".shtml", "text/html; charset=utf-8"},
        {".ics", "text/calendar; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".rdf", "application/rdf+xml"},
        {".svg", "image/svg+xml"},
        {".text", "text/plain; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".vtt", "text/vtt; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".xbl", "text/xml; charset=utf-8"},
        {".xml", "text/xml; charset=utf-8"},
        {".xsl", "text/xml; charset=utf-8"},
        {".xht", "application/xhtml+xml"},
        {".xhtml", "application/xhtml+xml"},
        // not compressible
        {".ai", "application/postscript"},
        {".apk", "application/vnd.android.package-archive"},
        {".apng", "image/apng"},
        {".avif", "image/avif"},
        {".bin", "application/octet-stream"},
        {".bmp", "image/bmp"},
        {".com", "application/x-msdownload"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".eml", "message/rfc822"},
        {".eps", "application/postscript"},
        {".exe", "application/x-msdownload"},
        {".flac", "audio/flac"},
        {".gif", "image/gif"},
        {".gz", "application/gzip"},
        {".ico", "image/vnd.microsoft.icon"},
        {".jfif", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".m4a", "audio/mp4"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".oga", "audio/ogg"},
        {".ogg", "audio/ogg"},
        {".ogv", "video/ogg"},
        {".opus", "audio/ogg"},
        {".pdf", "application/pdf"},
        {".pjp", "image/jpeg"},
        {".pjpeg", "image/jpeg"},
        {".png", "image/png"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".ps", "application/postscript"},
        {".rtf", "application/rtf"},
        {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
        {".wav", "audio/wav"},
        {".weba", "audio/webm"},
        {".webm", "video/webm"},
        {".webp", "image/webp"},
        {".xbm", "image/x-xbitmap"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".zip", "application/zip"},
    };
    // Set over the table; these win over every other source.
    (*m)[".wasm"] = "application/wasm";
    (*m)[".webmanifest"] = "application/manifest+json";
    (*m)[".mjs"] = "text/javascript; charset=utf-8";
    return m;
  }();
  return *t;
}

}  // namespace

std::string ContentTypeFor(std::string_view path) {
  // The dot is sought only after the last slash: in "v1.2/LICENSE" a search of the whole path
  // would take ".2/LICENSE" for the extension.
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) {
    // "archive.tar.gz" gives ".gz", and "trailing." gives "." alone, which is no key and so ends
    // at the fallback below.
    std::string ext = base::toLower(last.substr(dot));
    auto it = table().find(ext);
    if (it != table().end()) return it->second;
  }
  return "application/octet-stream";
}

bool Compressible(std::string_view mediaType) {
  // Without a ";" find returns npos and the whole string is kept. Spaces are not trimmed:
  // "application/json ; x" leaves "application/json " with its space, which equals none of the
  // names below.
  std::string_view t = mediaType.substr(0, mediaType.find(';'));
  return t.starts_with("text/") || t.ends_with("+json") || t.ends_with("+xml") ||
         t == "image/svg+xml" || t == "application/xml" || t == "application/json" ||
         t == "application/wasm" || t == "application/javascript";
}

}  // namespace quillo::sitepack
