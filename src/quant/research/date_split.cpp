#include "quant/research/date_split.h"

#include <algorithm>

#include "common/error.h"
#include "common/numbers.h"

namespace quorvane::quant::research {

namespace {

std::vector<std::string> dates_in_range(const std::vector<std::string>& calendar,
                                        const DateSplitRequest& request) {
  std::vector<std::string> dates;
  for (const std::string& date : calendar) {
    if (!request.start_date.empty() && date < request.start_date) continue;
    if (!request.end_date.empty() && date > request.end_date) continue;
    dates.push_back(date);
  }
  return dates;
}

std::size_t split_position(const std::vector<std::string>& dates, const DateSplitRequest& request) {
  const std::size_t count = dates.size();
  if (!request.split_date.empty()) {
    auto it = std::lower_bound(dates.begin(), dates.end(), request.split_date);
    if (it != dates.end()) return static_cast<std::size_t>(it - dates.begin());
    return count * 7 / 10;
  }
  const double ratio =
      std::clamp(request.train_ratio, kMinimumTrainRatio, kMaximumTrainRatio);
  return static_cast<std::size_t>(whole_number(static_cast<double>(count) * ratio));
}

}  // namespace

DateSplit split_calendar(const std::vector<std::string>& calendar, const DateSplitRequest& request) {
  const std::vector<std::string> dates = dates_in_range(calendar, request);
  if (dates.size() < kMinimumSplitCalendarDates) {
    throw Error("样本内/样本外验证至少需要约60个交易日");
  }
  const std::size_t split = std::clamp(split_position(dates, request), kMinimumPeriodDates,
                                       dates.size() - kMinimumPeriodDates);
  return DateSplit{dates.front(), dates[split - 1], dates[split], dates.back()};
}

}  // namespace quorvane::quant::research
