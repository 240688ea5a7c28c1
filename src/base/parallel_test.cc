#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillo::base {
namespace {

// Every call of every run happens once, with runs started from several threads at once and
// from within the calls of another run (which must not wait for threads that are all busy).
TEST(ParallelFor, EveryCallOnceAcrossOverlappingAndNestedRuns) {
  constexpr size_t kCallers = 6, kCalls = 40, kInner = 7;
  std::vector<std::atomic<int>> outer(kCallers * kCalls), inner(kCallers * kCalls * kInner);
  std::vector<std::thread> callers;
  for (size_t c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      parallelFor(kCalls, [&](size_t k) {
        outer[c * kCalls + k] += 1;
        parallelFor(kInner, [&](size_t j) { inner[(c * kCalls + k) * kInner + j] += 1; });
      });
    });
  }
  for (auto& t : callers) t.join();
  for (auto& n : outer) EXPECT_EQ(n.load(), 1);
  for (auto& n : inner) EXPECT_EQ(n.load(), 1);
}

TEST(ParallelFor, RunsOfNoneAndOne) {
  int calls = 0;
  parallelFor(0, [&](size_t) { calls += 1; });
  EXPECT_EQ(calls, 0);
  std::thread::id where;
  parallelFor(1, [&](size_t k) {
    calls += 1;
    EXPECT_EQ(k, 0u);
    where = std::this_thread::get_id();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(where, std::this_thread::get_id());  // a run of one starts no thread
}

// The calls of one run really are side by side: with more calls than threads, all of them
// rendezvous only if the caller takes part as well.
TEST(ParallelFor, CallerTakesPartSoThatEveryProcessorWorks) {
  const size_t n = static_cast<size_t>(processors());
  std::atomic<size_t> arrived{0};
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  parallelFor(n, [&](size_t) {
    arrived += 1;
    while (arrived.load() < n && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(arrived.load(), n);
}

}  // namespace
}  // namespace quillo::base
