// A real quant database in a temporary folder with one open connection, and helpers to store
// bars, rule strategies and signal rows.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/daily_bar.h"
#include "support/ohlc_bars.h"
#include "support/temp_dir.h"

namespace quorvane::quant::signals::testing {

using quorvane::testing::Ohlc;

// Calendar day `offset` after 2024-01-01, as YYYY-MM-DD.
inline std::string day(int offset) { return quorvane::testing::day_after_new_year(offset); }

// count bars whose prices all equal close.
inline std::vector<Ohlc> flat(int count, double close) {
  return std::vector<Ohlc>(static_cast<std::size_t>(count), Ohlc{close, close, close, close});
}

// A one-leaf group {"all": [{op: [left, right]}]}.
inline Json leaf(const char* op, const char* left, double right) {
  return Json{{"all", Json::array({Json{{op, Json::array({left, right})}}})}};
}

class SignalDatabase : public ::testing::Test {
 protected:
  SignalDatabase()
      : db_path_(dir_.path() / "quant.sqlite3"), connection_(db::Connection::open(db_path_)) {
    db::init_schema(connection_);
  }

  // Stores bars on consecutive calendar days from day(first_day).
  void store_bars(const std::string& code, const std::vector<Ohlc>& bars, int first_day = 0,
                  const std::string& name = "测试股") {
    quorvane::testing::store_ohlc_bars(connection_, code, name, bars, first_day);
  }

  // A rule strategy {entry, exit, risk}; returns its id.
  std::string save_rule_strategy(const Json& entry, const Json& exit, const Json& risk = {},
                                 const std::string& name = "信号测试") {
    Json dsl = {{"entry", entry}, {"exit", exit}};
    if (!risk.is_null()) dsl["risk"] = risk;
    return strategy::save_strategy(connection_, Json{{"name", name}, {"dsl", dsl}})["id"];
  }

  long long count(const std::string& sql) const {
    db::Statement select = connection_.prepare(sql);
    select.step();
    return select.integer(0);
  }

  quorvane::testing::TempDir dir_;
  std::filesystem::path db_path_;
  db::Connection connection_;
};

}  // namespace quorvane::quant::signals::testing
