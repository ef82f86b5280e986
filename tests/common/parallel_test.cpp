#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

TEST(ParallelForEachIndex, RunsEveryJobOnceAndTheSideJobOnTheCallingThread) {
  for (std::size_t threads : {0, 1, 2, 5}) {
    for (std::size_t count : {0, 1, 3, 100}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << count << " jobs");
      std::vector<std::atomic<int>> runs(count);
      std::thread::id side_thread;
      int side_runs = 0;
      parallel_for_each_index_beside(
          count, threads,
          [&] {
            side_thread = std::this_thread::get_id();
            ++side_runs;
          },
          [&](std::size_t i) { ++runs[i]; });
      EXPECT_EQ(side_runs, 1);
      EXPECT_EQ(side_thread, std::this_thread::get_id());
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

      std::vector<std::atomic<int>> plain(count);
      parallel_for_each_index(count, threads, [&](std::size_t i) { ++plain[i]; });
      for (const auto& r : plain) EXPECT_EQ(r.load(), 1);
    }
  }
}

TEST(ParallelForEachIndex, OnOneThreadRunsTheSideJobThenTheJobsInOrder) {
  std::vector<int> order;
  parallel_for_each_index_beside(
      4, 1, [&] { order.push_back(-1); },
      [&](std::size_t i) { order.push_back(static_cast<int>(i)); });
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace quorvane
