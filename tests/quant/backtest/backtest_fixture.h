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
#include "support/ohlc_bars.h"

namespace quorvane::quant::backtest::testing {

using quorvane::testing::day_after_new_year;
using quorvane::testing::Ohlc;

// The fixture's database as the operations see it. The operations below run through the quant
// service, where a request's options are read, exactly as a page's call does.
struct ResearchContext {
  std::filesystem::path db_path;
  std::size_t thread_count = 0;  // threads of a research run; 0: the CPUs of the affinity

  QuantLocalService service() const {
    return QuantLocalService(db_path.parent_path(), nullptr, nullptr, thread_count);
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
    quorvane::testing::store_ohlc_bars(db::Connection::open(context_.db_path), code, name, bars,
                                       first_day, imported_at);
  }

  // A rule strategy whose document is {entry, exit, risk}; returns its id.
  std::string save_rule_strategy(const Json& entry, const Json& exit, const Json& risk,
                                 const std::string& name = "test") {
    const Json record = strategy::save_strategy(
        db::Connection::open(context_.db_path), Json{{"name", name}, {"dsl", {{"entry", entry}, {"exit", exit},
                                                        {"risk", risk}}}});
    return record["id"].get<std::string>();
  }

  strategy::StrategyRecord strategy_record(const std::string& id) const {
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
