#include "emulator/records/file_list.h"

#include <fmt/format.h>

#include "emulator/records/plan.h"

namespace quillo::emulator {

using Json = nlohmann::json;

// Hands every event to the tree's own builder, except those of a top-level "files" list, whose
// entries it reads itself.
class FileListSax {
 public:
  FileListSax(FileListReader& out, Json& tree) : out_(out), dom_(tree, false) {}

  bool null() {
    return scalar(Json(nullptr), [&] { return dom_.null(); });
  }
  bool boolean(bool v) {
    return scalar(Json(v), [&] { return dom_.boolean(v); });
  }
  bool number_integer(Json::number_integer_t v) {
    return scalar(Json(v), [&] { return dom_.number_integer(v); });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return scalar(Json(v), [&] { return dom_.number_unsigned(v); });
  }
  bool number_float(Json::number_float_t v, const Json::string_t& text) {
    return scalar(Json(v), [&] { return dom_.number_float(v, text); });
  }
  bool string(Json::string_t& v) {
    if (!inList_) {
      settle();
      return dom_.string(v);
    }
    if (depth_ == 0) return notObject();
    if (depth_ == 1) {
      if (next_ == Next::path) path_ = std::move(v);
      if (next_ == Next::sha256) sha_ = std::move(v);
      if (next_ == Next::size) size_ = Json(std::move(v));
      next_ = Next::other;
    }
    return true;
  }
  bool binary(Json::binary_t& v) {
    settle();
    return dom_.binary(v);
  }
  bool start_object(std::size_t n) {
    return begin(true, [&] { return dom_.start_object(n); });
  }
  bool key(Json::string_t& k) {
    if (!inList_) {
      if (treeDepth_ == 1 && k == "files") {
        pending_ = true;  // a list is read here; anything else goes into the tree below
        return true;
      }
      return dom_.key(k);
    }
    if (depth_ != 1) return true;
    // A repeated member replaces the one before, as in the tree.
    next_ = Next::other;
    if (k == "path") {
      next_ = Next::path;
      path_.reset();
    } else if (k == "sha256") {
      next_ = Next::sha256;
      sha_.reset();
    } else if (k == "size") {
      next_ = Next::size;
      size_.reset();
    }
    return true;
  }
  bool end_object() {
    if (!inList_) {
      --treeDepth_;
      return dom_.end_object();
    }
    close();
    return true;
  }
  bool start_array(std::size_t n) {
    if (!inList_ && pending_) {
      pending_ = false;
      inList_ = true;
      out_.taken_ = true;
      out_.files_.clear();
      out_.failed_ = false;
      out_.why_.clear();
      depth_ = 0;
      index_ = 0;
      return true;
    }
    return begin(false, [&] { return dom_.start_array(n); });
  }
  bool end_array() {
    if (!inList_) {
      --treeDepth_;
      return dom_.end_array();
    }
    if (depth_ == 0) {
      inList_ = false;
      return true;
    }
    close();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return dom_.parse_error(at, token, e);
  }

 private:
  enum class Next { other, path, sha256, size };

  // A "files" member whose value is no list goes into the tree after all, and the list is the
  // tree's value then.
  void settle() {
    if (!pending_) return;
    pending_ = false;
    out_.taken_ = false;
    Json::string_t k = "files";
    dom_.key(k);
  }
  // The start of an object or a list.
  template <class ToTree>
  bool begin(bool object, ToTree toTree) {
    if (!inList_) {
      settle();
      ++treeDepth_;
      return toTree();
    }
    open(object);
    return true;
  }
  template <class ToTree>
  bool scalar(Json v, ToTree toTree) {
    if (!inList_) {
      settle();
      return toTree();
    }
    if (depth_ == 0) return notObject();
    if (depth_ == 1) {
      if (next_ == Next::size) size_ = std::move(v);
      next_ = Next::other;  // a path or hash that is not a text stays unset
    }
    return true;
  }
  // An entry, or a list or object inside one.
  void open(bool object) {
    if (depth_ == 0) {
      entryIsObject_ = object;
      path_.reset();
      sha_.reset();
      size_.reset();
      next_ = Next::other;
    } else if (depth_ == 1) {
      if (next_ == Next::size) size_ = Json(Json::value_t::array);  // no size
      next_ = Next::other;
    }
    ++depth_;
  }
  void close() {
    if (--depth_ == 0) endEntry();
  }
  bool notObject() {
    fail(fmt::format("files[{}] must be an object", index_++));
    return true;
  }
  void endEntry() {
    if (!entryIsObject_) {
      notObject();
      return;
    }
    const size_t i = index_++;
    if (out_.failed_) return;
    FileFields f;
    if (path_) f.path = &*path_;
    if (sha_) f.sha256 = &*sha_;
    if (size_) f.size = &*size_;
    DeployFile d;
    std::string why;
    if (!checkFile(i, f, d, why)) return fail(std::move(why));
    out_.files_.push_back(std::move(d));
  }
  // Only the first failed entry counts; the entries after it are not kept.
  void fail(std::string why) {
    if (out_.failed_) return;
    out_.failed_ = true;
    out_.why_ = std::move(why);
  }

  FileListReader& out_;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int treeDepth_ = 0;
  bool pending_ = false;  // the top-level key "files" was read, its value not yet
  bool inList_ = false;
  int depth_ = 0;  // inside the list: 0 between entries, 1 among an entry's members
  size_t index_ = 0;
  bool entryIsObject_ = false;
  Next next_ = Next::other;                // what the value at depth 1 that comes next is
  std::optional<std::string> path_, sha_;  // set while the last such member holds a text
  std::optional<Json> size_;
};

bool FileListReader::parse(std::string_view text, nlohmann::json& tree) {
  taken_ = false;
  FileListSax sax(*this, tree);
  if (!Json::sax_parse(text, &sax)) {
    tree = Json(Json::value_t::discarded);
    return false;
  }
  return true;
}

std::optional<std::vector<DeployFile>> FileListReader::files(const nlohmann::json& tree,
                                                             std::string& why) {
  if (!taken_) {
    static const Json none;
    auto it = tree.find("files");
    return filesFromJSON(it == tree.end() ? none : *it, why);
  }
  why = why_;
  return endFileList(std::move(files_), failed_, why);
}

}  // namespace quillo::emulator
