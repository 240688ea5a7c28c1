/*
 * Lets readers follow a pack file that is still being written. The writing side raises a count of
 * finished bytes or records a failure, and each wakes the waiting readers. The reader wrapper
 * waits for its position and clips each read to that count.
 */
#include "sitepack/pack_fill.h"

#include <algorithm>

namespace quillo::sitepack {

void PackFill::advance(uint64_t to) {
  {
    std::lock_guard lock(mu_);
    // The count only grows, so a late smaller report changes nothing.
    if (to <= written_) return;
    written_ = std::min(to, size_);
  }
  cv_.notify_all();
}

void PackFill::giveUp(Error err) {
  {
    std::lock_guard lock(mu_);
    if (!err_.ok()) return;
    err_ = std::move(err);
  }
  cv_.notify_all();
}

Result<uint64_t> PackFill::wait(uint64_t at) {
  std::unique_lock lock(mu_);
  // The last condition lets a reader at the end of the file return instead of sleeping for good.
  cv_.wait(lock, [&] { return !err_.ok() || written_ > at || written_ == size_; });
  if (!err_.ok()) return fail(err_);
  return written_;
}

namespace {

class waitingReader : public Reader {
 public:
  waitingReader(std::unique_ptr<Reader> inner, std::shared_ptr<PackFill> fill)
      : inner_(std::move(inner)), fill_(std::move(fill)) {}
  Result<size_t> read(char* buf, size_t n) override {
    auto ready = fill_->wait(pos_);
    if (!ready) return fail(ready.error());
    // With 100 bytes ready and 80 read, a request for 50 becomes 20.
    n = static_cast<size_t>(std::min<uint64_t>(n, *ready - pos_));
    if (n == 0) return size_t{0};
    auto got = inner_->read(buf, n);
    if (got) pos_ += *got;
    return got;
  }
  Error rewind() override {
    pos_ = 0;
    return inner_->rewind();
  }

 private:
  std::unique_ptr<Reader> inner_;
  std::shared_ptr<PackFill> fill_;
  uint64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Reader> fillReader(std::unique_ptr<Reader> inner, std::shared_ptr<PackFill> fill) {
  return std::make_unique<waitingReader>(std::move(inner), std::move(fill));
}

}  // namespace quillo::sitepack
