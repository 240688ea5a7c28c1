#include "emulator/records/objects.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/json.h"
#include "base/urlesc.h"
#include "emulator/core/crypto.h"
#include "emulator/core/errors.h"
#include "emulator/core/server.h"
#include "emulator/records/blob_batch.h"
#include "emulator/records/deploys.h"
#include "emulator/records/schema.h"
#include "emulator/routes/routes.h"
#include "sitepack/pack_reader.h"

namespace quillo::emulator {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackPrefix = "/_objects/packs/";
constexpr int kPackWorkers = 8;  // threads that check the entries of one pack
// Threads that put a pack's blobs into place: file creation scales past the checks' threads
// (20,000 small files on this ext4: 8 threads 108-119 ms, 12 threads 76-79 ms).
int placeWorkers() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 12u));
}

std::string signature(Server& s, const std::string& method, const std::string& path,
                      const std::string& expires) {
  return base::hexLower(hmacSha256(s.secret(), method + "\n" + path + "\n" + expires));
}

bool isHex64(const std::string& h) {
  if (h.size() != 64) return false;
  for (char c : h) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

fs::path blobDir(Server& s) {
  return s.blobs().dir();
}

fs::path blobPath(Server& s, const std::string& sha, BlobForm form) {
  return blobDir(s) / sha.substr(0, 2) / blobName(sha, form);
}

void plain(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body + "\n", "text/plain; charset=utf-8");
}

// PUT of one pack to its pre-signed address.
void putPack(Server& s, const httplib::Request& req, httplib::Response& res) {
  const std::string deployId = req.matches[1];
  const std::string index = req.matches[2];
  const std::string expires = req.get_param_value("expires");
  const std::string sig = req.get_param_value("sig");
  if (expires.empty() || sig.empty()) {
    return plain(res, 403, "This upload address is not signed.");
  }
  int64_t exp = 0;
  try {
    exp = std::stoll(expires);
  } catch (...) {
    return plain(res, 403, "This upload address is not signed.");
  }
  std::string path = kPackPrefix + deployId + "/" + index;
  if (!equalConstantTime(signature(s, "PUT", path, expires), sig)) {
    return plain(res, 403, "The signature of this upload address does not match.");
  }
  if (Server::now() > exp) return plain(res, 403, "This upload address has expired.");

  auto held =
      s.store().one("SELECT pack_sha256 FROM object_packs WHERE deploy_id = ?1 AND idx = ?2",
                    {deployId, std::stoll(index)});
  if (held && req.get_header_value("If-None-Match") == "*") {
    return plain(res, 412, "A pack is already stored at this address.");
  }

  // What the deploy declared: every entry must be one of its contents at its declared size, so
  // no entry decodes to more than the largest of them, nor than the file limit.
  auto tenant = s.store().one(
      "SELECT s.tenant_id FROM deploys d JOIN sites s ON s.site_id = d.site_id "
      "WHERE d.deploy_id = ?1",
      {deployId});
  // An address without a deploy comes only from the test control surface; the file limit still
  // bounds its entries.
  const bool listed = tenant.has_value();
  std::unordered_map<std::string, int64_t> declared;
  uint64_t largest = listed ? 0 : static_cast<uint64_t>(kMaxFileSize);
  // In path order: of a content declared at two sizes, the first file's counts.
  Error read =
      s.store().scan("SELECT sha256, size FROM deploy_files WHERE deploy_id = ?1 ORDER BY path",
                     {deployId}, [&](const Cols& r) {
                       declared.try_emplace(std::string(r.text(0)), r.integer(1));
                       largest = std::max<uint64_t>(largest, static_cast<uint64_t>(r.integer(1)));
                     });
  if (!read.ok()) {
    std::fprintf(stderr, "quillo-emulator: %s\n", read.text().c_str());
    declared.clear();
  }

  // The whole pack is checked before anything is stored. Its entries are decoded and checked on
  // several threads and wait in the batch, mostly as views of the pack; once every entry is
  // sound, the batch puts them into place while the tenant's new contents are recorded.
  const std::string_view body(req.body);
  std::string packSha;
  std::jthread hashing([&] { packSha = base::sha256Hex(body); });
  BlobBatch batch(s.blobs());
  Error storeErr;
  std::mutex mu;  // storeErr
  sitepack::ReadOptions opts;
  opts.workers = kPackWorkers;
  opts.maxRawLen = std::min<uint64_t>(largest, static_cast<uint64_t>(kMaxFileSize));
  auto entries = sitepack::ReadPack(
      body,
      [&](const sitepack::Entry& e, std::string_view raw) {
        auto want = declared.find(e.SHA256);
        if (!listed) {
          // nothing declared to hold the entry to
        } else if (want == declared.end()) {
          return Error::other("malformed pack: the entry " + e.SHA256.substr(0, 12) +
                              " holds content that the deploy does not list");
        } else if (static_cast<int64_t>(e.RawLen) != want->second) {
          return Error::other(
              fmt::format("malformed pack: the entry {} is {} bytes, the deploy declared {}",
                          e.SHA256.substr(0, 12), e.RawLen, want->second));
        }
        if (haveBlob(s, e.SHA256) || !batch.claim(e.SHA256)) return Error();
        auto inPack = [&](std::string_view v) {
          return v.data() >= body.data() && v.data() + v.size() <= body.data() + body.size();
        };
        // A Brotli entry's stream is kept too, so that the site is served from it to browsers
        // that take Brotli; it goes into place before the raw content, which marks the blob as
        // held.
        Error err;
        if (e.Enc == sitepack::kEncBrotli) {
          err = batch.add(e.SHA256, BlobForm::brotli, body.substr(e.Offset, e.StoredLen), true);
        }
        if (err.ok()) err = batch.add(e.SHA256, BlobForm::raw, raw, inPack(raw));
        if (!err.ok()) {
          std::lock_guard lock(mu);
          if (storeErr.ok()) storeErr = err;
        }
        return err;
      },
      opts);
  bool malformed = !entries && entries.error().text().starts_with("malformed pack: ");
  if (!entries && (storeErr.ok() || malformed)) return plain(res, 400, entries.error().text());
  // The tenant now holds each content it sent, checked, whoever else holds it too.
  if (storeErr.ok()) {
    Error placeErr;
    std::thread placing([&] { placeErr = batch.place(placeWorkers()); });
    if (listed) {
      // In the order of the table's key, which an insert then walks instead of jumping about.
      std::vector<const std::string*> hashes;
      hashes.reserve(entries->size());
      for (const sitepack::Entry& e : *entries) hashes.push_back(&e.SHA256);
      std::sort(hashes.begin(), hashes.end(),
                [](const std::string* a, const std::string* b) { return *a < *b; });
      const std::string tenantID = tenant->text(0);
      Store::Tx tx(s.store());
      storeErr = s.store().execEach(
          "INSERT OR IGNORE INTO tenant_contents (tenant_id, sha256) VALUES (?1, ?2)",
          hashes.size(), [&](size_t i, Binder& b) {
            b.text(1, tenantID);
            b.text(2, *hashes[i]);
          });
      if (storeErr.ok()) storeErr = tx.commit();
    }
    placing.join();
    if (storeErr.ok()) storeErr = placeErr;
  }
  if (!storeErr.ok()) {
    std::fprintf(stderr, "quillo-emulator: storing a pack failed: %s\n", storeErr.text().c_str());
    return plain(res, 500, "The pack could not be stored.");
  }
  hashing.join();
  // The entries as a JSON list of their hashes, which need no escapes.
  std::string list = "[";
  list.reserve(2 + entries->size() * 67);
  for (const sitepack::Entry& e : *entries) {
    if (list.size() > 1) list += ',';
    list.append(1, '"').append(e.SHA256).append(1, '"');
  }
  list += ']';
  auto ins = s.store().exec(
      "INSERT INTO object_packs (deploy_id, idx, pack_sha256, entries, size, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT (deploy_id, idx) DO UPDATE SET pack_sha256 = excluded.pack_sha256, "
      "entries = excluded.entries, size = excluded.size, created_at = excluded.created_at",
      {deployId, std::stoll(index), packSha, list, static_cast<int64_t>(req.body.size()),
       Server::now()});
  if (!ins) {
    std::fprintf(stderr, "quillo-emulator: recording a pack failed: %s\n",
                 ins.error().text().c_str());
    return plain(res, 500, "The pack could not be stored.");
  }
  res.status = 200;
  res.set_header("ETag", "\"" + packSha + "\"");
}

}  // namespace

std::vector<std::string> presignUploads(Server& s, const std::string& deployId, int count,
                                        int64_t ttlSeconds) {
  std::vector<std::string> out;
  const std::string expires = std::to_string(Server::now() + ttlSeconds);
  for (int i = 0; i < count; ++i) {
    std::string path = kPackPrefix + deployId + "/" + std::to_string(i);
    out.push_back(s.base() + kPackPrefix + base::pathEscape(deployId) + "/" + std::to_string(i) +
                  "?expires=" + expires + "&sig=" + signature(s, "PUT", path, expires));
  }
  return out;
}

std::string blobName(const std::string& sha256, BlobForm form) {
  return form == BlobForm::brotli ? sha256 + ".br" : sha256;
}

tenantHeld::tenantHeld(Server& s, const std::string& tenantID) : s_(s) {
  Error e = s.store().scan("SELECT sha256 FROM tenant_contents WHERE tenant_id = ?1", {tenantID},
                           [&](const Cols& r) { listed_.emplace(r.text(0)); });
  if (!e.ok()) listed_.clear();
}

bool tenantHeld::has(const std::string& sha256, int64_t size) const {
  if (listed_.count(sha256) == 0) return false;
  // The size the index holds is the one the blob was stored with.
  return s_.blobs().size(sha256) == size;
}

bool haveBlob(Server& s, const std::string& sha256, BlobForm form) {
  if (!isHex64(sha256)) return false;
  return s.blobs().has(blobName(sha256, form));
}

std::optional<std::string> blobFile(Server& s, const std::string& sha256, BlobForm form) {
  if (!haveBlob(s, sha256, form)) return std::nullopt;
  return blobPath(s, sha256, form).string();
}

std::optional<std::string> readBlob(Server& s, const std::string& sha256, BlobForm form) {
  if (!isHex64(sha256)) return std::nullopt;
  std::FILE* f = std::fopen(blobPath(s, sha256, form).c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return out;
}

namespace {

// A pack's entry list as the store writes it, ["<hash>","<hash>",...], read without a JSON tree;
// nothing when the text has another shape.
std::optional<std::vector<std::string>> hashList(std::string_view t) {
  constexpr size_t kItem = 66;  // a quoted hash
  std::vector<std::string> out;
  if (t == "[]") return out;
  if (t.size() < 1 + kItem + 1 || (t.size() - 1) % (kItem + 1) != 0 || t.front() != '[') {
    return std::nullopt;
  }
  const size_t n = (t.size() - 1) / (kItem + 1);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string_view item = t.substr(1 + i * (kItem + 1), kItem + 1);
    if (item.front() != '"' || item[kItem - 1] != '"' || item.back() != (i + 1 == n ? ']' : ',')) {
      return std::nullopt;
    }
    std::string h(item.substr(1, 64));
    if (!isHex64(h)) return std::nullopt;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> packEntries(Server& s, const std::string& deployId,
                                                    const std::string& packSha256) {
  auto row = s.store().one(
      "SELECT entries FROM object_packs WHERE deploy_id = ?1 AND pack_sha256 = ?2 LIMIT 1",
      {deployId, packSha256});
  if (!row) return std::nullopt;
  const std::string text = row->text(0);
  if (auto hashes = hashList(text)) return hashes;
  auto list = base::parseOrDiscard<nlohmann::json>(text);
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : list) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

Error createObjectsSchema(Store& store) {
  return store.ensure(R"sql(
    CREATE TABLE IF NOT EXISTS object_packs (
      deploy_id TEXT NOT NULL,
      idx INTEGER NOT NULL,
      pack_sha256 TEXT NOT NULL,
      entries TEXT NOT NULL,
      size INTEGER NOT NULL,
      created_at INTEGER NOT NULL,
      PRIMARY KEY (deploy_id, idx));
    CREATE INDEX IF NOT EXISTS object_packs_by_hash ON object_packs(deploy_id, pack_sha256);
    CREATE TABLE IF NOT EXISTS tenant_contents (
      tenant_id TEXT NOT NULL,
      sha256 TEXT NOT NULL,
      PRIMARY KEY (tenant_id, sha256));
  )sql");
}

void registerObjects(Server& s) {
  s.put(std::string(kPackPrefix) + "([^/]+)/([0-9]{1,4})",
        [&s](const httplib::Request& req, httplib::Response& res) { putPack(s, req, res); });
}

}  // namespace quillo::emulator
