// The validated daily bar and the stored bar row (a daily_bars row).
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::quant::warehouse {

// Adjustments a stock's bars may be stored under; the default comes first.
inline constexpr char kDefaultAdjustment[] = "qfq";

struct DailyBar {
  std::string date;  // YYYY-MM-DD
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  double amount = 0.0;
  double change_pct = 0.0;
  double turnover = 0.0;
};

struct StoredBar : DailyBar {
  std::string code;
  std::string name;
  std::string source;
  std::string adjustment;
  std::string imported_at;

  // All fourteen columns under their column names, in table order.
  Json to_json() const;
};

}  // namespace quorvane::quant::warehouse
