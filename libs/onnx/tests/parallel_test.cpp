// The loop splitting of the kernels: both forms cover every item exactly once in ranges of at
// least the grain (where the items allow), on one thread and over a pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "parallel.h"

namespace vonnx::detail {
namespace {

using Split = void (*)(int64_t, int64_t, const std::function<void(int64_t, int64_t)>&);

TEST(Parallel, RangesCoverEveryItemOnceAndKeepTheGrain) {
  struct Case {
    int64_t n, grain;
    int threads;
  };
  const Case cases[] = {
      {0, 1, 4},      // nothing to do: no call
      {1, 1, 4},      // a single item
      {5, 10, 4},     // less than the grain: one range on the caller
      {94, 1, 4},     // the column panels of a convolution
      {47, 1, 3},     // a thread count that does not divide them
      {10, 3, 4},     // the remainder after the last whole grain joins a range
      {1000, 7, 4},   // many items, a grain that divides nothing
      {1000, 7, 1},   // no pool
  };
  const std::pair<const char*, Split> splits[] = {{"parallel_for", parallel_for}, {"parallel_for_guided", parallel_for_guided}};
  for (const auto& [name, split] : splits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + std::to_string(c.n) + " items, grain " + std::to_string(c.grain) + ", " +
                   std::to_string(c.threads) + " threads");
      IntraOpPool pool(c.threads);
      PoolScope scope(&pool);
      std::mutex mutex;
      std::vector<std::pair<int64_t, int64_t>> ranges;
      split(c.n, c.grain, [&](int64_t begin, int64_t end) {
        std::lock_guard lock(mutex);
        ranges.emplace_back(begin, end);
      });
      std::sort(ranges.begin(), ranges.end());
      int64_t covered = 0;
      for (auto [begin, end] : ranges) {
        EXPECT_EQ(begin, covered);
        EXPECT_GT(end, begin);
        if (c.n >= c.grain) {
          EXPECT_GE(end - begin, c.grain);
        }
        covered = end;
      }
      EXPECT_EQ(covered, c.n);
      if (c.threads > 1 && c.n >= 2 * c.grain) {  // worth splitting: split
        EXPECT_GT(ranges.size(), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace vonnx::detail
