// Test helpers for long runs: a run control that records every progress report (and can cancel
// the run from its sink once a stage's first unit is done), and the check that each stage's
// reports grow to their total.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/run_control.h"

namespace quorvane::testing {

class RecordedProgress {
 public:
  // cancel_in_stage: the sink cancels the run at the first report of a unit done in that stage
  // ("" never).
  explicit RecordedProgress(std::string cancel_in_stage = "")
      : cancel_in_stage_(std::move(cancel_in_stage)),
        control_([this](const Progress& p) { record(p); }) {}

  RunControl& control() { return control_; }
  std::vector<Progress> reports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  void record(const Progress& progress) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(progress);
    }
    if (progress.stage == cancel_in_stage_ && progress.done > 0) control_.cancel();
  }

  const std::string cancel_in_stage_;
  mutable std::mutex mutex_;
  std::vector<Progress> reports_;
  RunControl control_;  // last: its sink records into the members above
};

// The stages in the order they started; each one's count never falls, its total is the final
// one (or 0: not known yet), and its last report is its whole, non-empty total.
inline void expect_stages_complete(const std::vector<Progress>& reports,
                                   const std::vector<std::string>& stages) {
  std::vector<std::string> seen;
  std::map<std::string, std::vector<Progress>> by_stage;
  for (const Progress& p : reports) {
    if (by_stage[p.stage].empty()) seen.push_back(p.stage);
    by_stage[p.stage].push_back(p);
  }
  EXPECT_EQ(seen, stages);
  for (const auto& [stage, list] : by_stage) {
    SCOPED_TRACE(stage);
    const Progress& last = list.back();
    EXPECT_GT(last.total, 0u);
    EXPECT_EQ(last.done, last.total);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_TRUE(list[i].total == 0 || list[i].total == last.total) << i;
      if (i > 0) {
        EXPECT_GE(list[i].done, list[i - 1].done) << i;
      }
    }
  }
}

}  // namespace quorvane::testing
