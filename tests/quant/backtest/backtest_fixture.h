// A real quant database in a temporary folder with helpers to store bars and rule strategies.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_seeds.h"
#include "quant/warehouse/bar_store.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::backtest::testing {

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

// The fixture's database as the operations see it. The operations below run through the quant
// service, where a request's options are read, exactly as a page's call does.
struct ResearchContext {
  std::filesystem::path db_path;
  std::size_t max_trial_threads = 0;  // optimisation threads; 0 means one per core

  QuantLocalService service() const {
    return QuantLocalService(db_path.parent_path(), nullptr, nullptr, max_trial_threads);
  }
};

inline Json run_stock_backtest(const ResearchContext& context, const std::string& strategy_id,
                               const std::string& code, const Json& options) {
  return context.service().run_stock_backtest(strategy_id, code, options);
}

inline Json run_market_backtest(const ResearchContext& context, const std::string& strategy_id,
                                const Json& options) {
  return context.service().run_market_backtest(strategy_id, options);
}

inline Json optimize_strategy_parameters(const ResearchContext& context,
                                         const std::string& strategy_id, const Json& options) {
  return context.service().optimize_strategy_parameters(strategy_id, options);
}

inline Json validate_strategy(const ResearchContext& context, const std::string& strategy_id,
                              const Json& options) {
  return context.service().validate_strategy(strategy_id, options);
}

// Bars whose open, high and low all equal the close.
inline std::vector<Ohlc> flat_bars(const std::vector<double>& closes) {
  std::vector<Ohlc> bars;
  for (double c : closes) bars.push_back({c, c, c, c});
  return bars;
}

class BacktestDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-backtest-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
    context_.db_path = dir_ / "quant.sqlite3";
    const auto connection = db::Connection::open(context_.db_path);
    db::init_schema(connection);
    strategy::ensure_default_strategies(connection);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Stores bars on consecutive days starting `first_day` days after 2024-01-01.
  void store_bars(const std::string& code, const std::string& name, const std::vector<Ohlc>& bars,
                  int first_day = 0, const std::string& imported_at = "2024-06-01T10:00:00") {
    std::vector<warehouse::DailyBar> rows;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      warehouse::DailyBar bar;
      bar.date = day_after_new_year(first_day + static_cast<int>(i));
      bar.open = bars[i].open;
      bar.high = bars[i].high;
      bar.low = bars[i].low;
      bar.close = bars[i].close;
      bar.volume = 1000.0;
      bar.amount = 10000.0;
      rows.push_back(bar);
    }
    const auto connection = db::Connection::open(context_.db_path);
    warehouse::BarWriter writer(connection, rows.size(), "test", "qfq", imported_at);
    writer.insert(code, name, rows);
    writer.finish();
  }

  // A rule strategy whose document is {entry, exit, risk}; returns its id.
  std::string save_rule_strategy(const Json& entry, const Json& exit, const Json& risk,
                                 const std::string& name = "test") {
    const Json record = strategy::save_strategy(
        db::Connection::open(context_.db_path), Json{{"name", name}, {"dsl", {{"entry", entry}, {"exit", exit},
                                                        {"risk", risk}}}});
    return record["id"].get<std::string>();
  }

  Json strategy_record(const std::string& id) const {
    return strategy::strategy_detail(db::Connection::open(context_.db_path), id);
  }

  long long stored_run_count() const {
    auto connection = db::Connection::open(context_.db_path);
    auto count = connection.prepare("SELECT COUNT(*) FROM backtest_runs");
    count.step();
    return count.integer(0);
  }

  std::filesystem::path dir_;
  ResearchContext context_;
};

}  // namespace quorvane::quant::backtest::testing
