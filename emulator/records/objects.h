// The emulator's object store: the place the packs of a deploy are uploaded to.
//
// The service hands out one pre-signed upload address per pack of a deploy. An address carries its
// own authorisation (an expiry time and an HMAC-SHA256 signature under the server secret), so no
// bearer token is sent or read on it. A PUT to an address must hold a well-formed pack (see
// docs/pack-format.md) whose every entry is a content of that deploy's file list at its declared
// size; the store checks it completely, keeps each entry's content by its SHA-256
// under <data>/blobs/, and records which entries the pack held, so that FinishDeploy can verify
// that the deploy's missing content arrived and a later deploy finds what is already held.
//
// Thread-safety: every function may be called from any request thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace quillo::emulator {

class Server;

// Pre-signed upload addresses for the packs of one deploy:
// base/_objects/packs/<deployId>/<index>?expires=<unix>&sig=<hex HMAC-SHA256 over method, path and
// expires with the server secret>. No bearer token is needed or read.
std::vector<std::string> presignUploads(Server& s, const std::string& deployId, int count,
                                        int64_t ttlSeconds = 3600);
// The forms a content is held in: always raw, and also as the Brotli stream its pack carried
// when it came compressed.
enum class BlobForm { raw, brotli };
// The file name of a content's blob in that form: "<sha256>" or "<sha256>.br".
std::string blobName(const std::string& sha256, BlobForm form);

// True when the content with this SHA-256 (lower-case hex) is held in that form (stored by hash
// under <data>/blobs/).
bool haveBlob(Server& s, const std::string& sha256, BlobForm form = BlobForm::raw);
// What a tenant holds: the contents that arrived, checked, in packs uploaded for the tenant's
// deploys (and are stored). What only another tenant uploaded is neither reused for this one nor
// revealed to it, since knowing a hash is not having the content. The tenant's contents are read
// in one query, for the checks of a whole file list.
class tenantHeld {
 public:
  tenantHeld(Server& s, const std::string& tenantID);
  // Held, and of the size the deploy declares: a content declared at another size is not held,
  // so the deploy must send it, and its pack then fails the check.
  bool has(const std::string& sha256, int64_t size) const;

 private:
  Server& s_;
  std::unordered_set<std::string> listed_;
};
// The SHA-256 of every entry of a pack uploaded for this deploy, by the pack's own SHA-256;
// nullopt when no such pack was uploaded.
std::optional<std::vector<std::string>> packEntries(Server& s, const std::string& deployId,
                                                    const std::string& packSha256);
// The file that holds the content in that form, or nullopt when it is not held; for reading
// only, in pieces (a download, or a large file or a range of it served without holding it whole).
std::optional<std::string> blobFile(Server& s, const std::string& sha256,
                                    BlobForm form = BlobForm::raw);
// The content of a held blob, or nullopt.
std::optional<std::string> readBlob(Server& s, const std::string& sha256,
                                    BlobForm form = BlobForm::raw);

}  // namespace quillo::emulator
