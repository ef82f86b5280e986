// Hand-written daily bars for tests: prices per bar, one bar a calendar day from 2024-01-01, stored
// through the warehouse's writer.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "quant/db/connection.h"
#include "quant/db/stock_summary_table.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::testing {

// open, high, low, close of one bar; volume and amount are fixed.
struct Ohlc {
  double open;
  double high;
  double low;
  double close;
};

// Calendar day `offset` after 2024-01-01, as YYYY-MM-DD.
inline std::string day_after_new_year(int offset) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{2024y / January / 1} + days{offset}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Stores `bars` on consecutive calendar days starting `first_day` days after 2024-01-01, with
// volume 1000 and amount 10000, as one import of source "test" and adjustment "qfq".
inline void store_ohlc_bars(const quant::db::Connection& connection, const std::string& code,
                            const std::string& name, const std::vector<Ohlc>& bars,
                            int first_day = 0,
                            const std::string& imported_at = "2024-06-01T10:00:00") {
  std::vector<quant::warehouse::DailyBar> rows;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    quant::warehouse::DailyBar bar;
    bar.date = day_after_new_year(first_day + static_cast<int>(i));
    bar.open = bars[i].open;
    bar.high = bars[i].high;
    bar.low = bars[i].low;
    bar.close = bars[i].close;
    bar.volume = 1000.0;
    bar.amount = 10000.0;
    rows.push_back(bar);
  }
  quant::warehouse::BarWriter writer(connection, rows.size(), "test", "qfq", imported_at);
  writer.insert(code, name, rows);
  writer.finish();
  quant::db::StockSummaryRefresh(connection).refresh(code);
}

}  // namespace quorvane::testing
