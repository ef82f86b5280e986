// The training / test split of the local trading calendar for walk-forward validation.
#pragma once
#include <string>
#include <vector>

#include "common/json.h"

namespace quorvane::quant::research {

inline constexpr std::size_t kMinimumSplitCalendarDates = 60;
inline constexpr std::size_t kMinimumPeriodDates = 20;
inline constexpr double kDefaultTrainRatio = 0.7;
inline constexpr double kMinimumTrainRatio = 0.5;
inline constexpr double kMaximumTrainRatio = 0.85;

struct DateSplit {
  std::string train_start_date;
  std::string train_end_date;
  std::string test_start_date;
  std::string test_end_date;
};

// The request: normalised bounds and split date ("" when absent) and the training share
// (clamped to kMinimumTrainRatio..kMaximumTrainRatio here).
struct DateSplitRequest {
  std::string start_date;
  std::string end_date;
  std::string split_date;
  double train_ratio = kDefaultTrainRatio;
};

// Splits the ascending calendar; fails with the calendar message below 60 dates in range.
DateSplit split_calendar(const std::vector<std::string>& calendar, const DateSplitRequest& request);

}  // namespace quorvane::quant::research
