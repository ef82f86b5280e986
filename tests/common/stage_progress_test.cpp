#include "common/stage_progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/error.h"
#include "support/recorded_progress.h"

namespace quorvane {
namespace {

using testing::RecordedProgress;

TEST(StageProgress, ReportsGrowToTheTotalAtMostOncePerHundredth) {
  struct Case {
    std::size_t total;
    std::size_t units;      // advanced one by one before finish()
    std::size_t reports;    // expected, the first (0 of total) included
  };
  const std::vector<Case> cases = {
      {0, 3, 5},        // unknown total: 0, every unit, then the count as the total
      {4, 4, 5},        // every unit of a small total; finish() adds nothing
      {5, 2, 4},        // a walk that stopped early: finish() reports the whole total
      {1000, 1000, 101},
      {1000, 999, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << " total, " << c.units << " units");
    RecordedProgress recorded;
    {
      StageProgress stage(recorded.control(), "stocks", c.total);
      for (std::size_t i = 0; i < c.units; ++i) stage.advance();
      stage.finish();
    }
    const std::vector<Progress> reports = recorded.reports();
    EXPECT_EQ(reports.size(), c.reports);
    testing::expect_stages_complete(reports, {"stocks"});
    EXPECT_EQ(reports.front().done, 0u);
  }
}

TEST(StageProgress, UnitsFinishingOnSeveralThreadsReportInOrder) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kUnitsEach = 40;
  RecordedProgress recorded;
  StageProgress stage(recorded.control(), "trials", kThreads * kUnitsEach);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = 0; i < kUnitsEach; ++i) stage.advance();
    });
  }
  for (std::thread& thread : threads) thread.join();
  testing::expect_stages_complete(recorded.reports(), {"trials"});
}

TEST(StageProgress, AQuietStageOnlyAnswersCancellation) {
  RecordedProgress recorded;
  StageProgress stage(recorded.control(), "days", 10, /*quiet=*/true);
  std::size_t ran = 0;
  stage.for_each(3, [&](std::size_t) { ++ran; });
  stage.finish();
  EXPECT_TRUE(recorded.reports().empty());
  EXPECT_FALSE(stage.cancelled());

  recorded.control().cancel();
  EXPECT_TRUE(stage.cancelled());
  try {
    stage.for_each(3, [&](std::size_t) { ++ran; });
    FAIL() << "no cancellation";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCancelled);
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_EQ(ran, 3u);
}

}  // namespace
}  // namespace quorvane
