// Keeping the stock summary in step with a unit of work that writes bars: a stock new to the
// warehouse and written once gets its row from the bars written; every other stock touched is
// recomputed from its stored rows.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quant/db/connection.h"
#include "quant/db/statement.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

class StockSummaryKeeper {
 public:
  // The source, adjustment and import stamp every bar of the unit is written with.
  StockSummaryKeeper(const db::Connection& connection, std::string_view source,
                     std::string_view adjustment, std::string_view imported_at);

  // Call before the stock's bars are written. bars: ascending, one per date.
  void before_writing(const std::string& code, const std::string& name,
                      const std::vector<DailyBar>& bars);
  // Writes the rows of the stocks seen. Call once every bar of the unit is written.
  void finish();

 private:
  struct NewStock {
    std::string code;
    std::string name;
    long long rows = 0;
    long long bad_ohlc = 0;
    long long negative_volume = 0;
    long long zero_volume = 0;
    std::string first_date;
    std::string last_date;
    std::string day_bits;  // as stored (db::encode_day_bits)
  };

  const db::Connection& connection_;
  std::string source_;
  std::string adjustment_;
  std::string imported_at_;
  db::Statement stored_;
  std::vector<NewStock> new_stocks_;
  std::set<std::string> seen_;
  std::set<std::string> to_recompute_;
};

}  // namespace quorvane::quant::warehouse
