// How much of a pack is written while it is still being filled. The builder hands a pack over as
// soon as its layout is sealed, so that its hash and its upload read the first bytes while the
// raw content behind them is still being copied in; a reader of such a pack waits for the bytes
// it needs, and fails with the build's error when the pack is given up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "sitepack/file.h"

namespace quillo::sitepack {

// Thread-safe.
class PackFill {
 public:
  explicit PackFill(uint64_t size) : size_(size) {}

  // The bytes before `to` are written (never less than before).
  void advance(uint64_t to);
  // The pack is given up: readers fail with `err` (the first one given).
  void giveUp(Error err);
  // Waits until the byte at `at` is written (or the pack is whole, or given up); returns where
  // the written part ends.
  Result<uint64_t> wait(uint64_t at);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const uint64_t size_;
  uint64_t written_ = 0;
  Error err_;
};

// A reader of a pack file (`inner`, from its first byte) that reads only what `fill` says is
// written, waiting for the rest.
std::unique_ptr<Reader> fillReader(std::unique_ptr<Reader> inner, std::shared_ptr<PackFill> fill);

}  // namespace quillo::sitepack
