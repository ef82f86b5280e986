#include "platform/column_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace quorvane::platform {
namespace {

// Blocks of many sizes, from several threads at once, small ones sharing chunks and a large one
// on its own: each is aligned, holds what was written into it, and overlaps no other.
TEST(ColumnMemory, BlocksFromManyThreadsAreAlignedSeparateAndKeepTheirValues) {
  constexpr int kThreads = 4;
  const std::vector<std::size_t> sizes = {1, 7, 2500, 10000, 1 << 20, 3};
  std::vector<std::vector<ColumnBlock>> blocks(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (const std::size_t size : sizes) {
          ColumnBlock block = allocate_column_block(size);
          for (std::size_t i = 0; i < size; ++i) block.values[i] = t * 1e9 + round * 1e7 + static_cast<double>(i);
          blocks[t].push_back(std::move(block));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t b = 0; b < blocks[t].size(); ++b) {
      const std::span<double> values = blocks[t][b].values;
      const auto round = static_cast<double>(b / sizes.size());
      ASSERT_EQ(values.size(), sizes[b % sizes.size()]);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % 64, 0U);
      ASSERT_EQ(values.front(), t * 1e9 + round * 1e7);
      ASSERT_EQ(values.back(), t * 1e9 + round * 1e7 + static_cast<double>(values.size() - 1));
      const auto start = reinterpret_cast<std::uintptr_t>(values.data());
      ranges.emplace_back(start, start + values.size_bytes());
    }
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) ASSERT_LE(ranges[i - 1].second, ranges[i].first);
}

TEST(ColumnMemory, ABlockOutlivesTheOthersOfItsChunk) {
  ColumnBlock kept = allocate_column_block(100);
  kept.values[99] = 42.0;
  {
    std::vector<ColumnBlock> others;
    for (int i = 0; i < 1000; ++i) others.push_back(allocate_column_block(5000));
  }
  ColumnBlock later = allocate_column_block(100);
  later.values[0] = 1.0;
  EXPECT_EQ(kept.values[99], 42.0);
}

}  // namespace
}  // namespace quorvane::platform
