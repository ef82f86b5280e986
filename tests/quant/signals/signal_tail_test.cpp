// Signals are formed from a stock's newest bars: they must equal the documents formed from the
// whole history, and a scan must answer the same at every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/time.h"
#include "quant/db/transaction.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_document.h"
#include "quant/signals/signal_fixture.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_scan.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::signals {
namespace {

// A wavy history whose means, ratios and returns differ from bar to bar; with `jump`, flat at
// 10 until the last bar, which jumps in price and volume, so every short mean crosses above its
// long one exactly there (a crossing needs the long mean at the bar before, too).
std::vector<warehouse::DailyBar> history(int count, int seed, bool jump = false) {
  std::vector<warehouse::DailyBar> rows;
  for (int i = 0; i < count; ++i) {
    warehouse::DailyBar bar;
    bar.date = testing::day(i);
    const bool last = i + 1 == count;
    bar.close = jump ? (last ? 12.0 : 10.0)
                     : 10.0 + 2.0 * std::sin((i + seed) / 9.0) + 0.01 * i;
    bar.open = bar.close - 0.1;
    bar.high = bar.close + 0.2;
    bar.low = bar.close - 0.3;
    bar.volume = jump ? (last ? 5000.0 : 1000.0) : 1000.0 + 400.0 * std::cos((i + seed) / 5.0);
    bar.amount = bar.volume * bar.close;
    rows.push_back(bar);
  }
  return rows;
}

Json without_volatile_fields(Json signal) {
  for (const char* key : {"id", "createdAt", "signalAt", "promptedAt", "triggeredAt"}) {
    signal.erase(key);
  }
  return signal;
}

Json leaf_of(const char* op, const Json& left, const Json& right) {
  return Json{{op, Json::array({left, right})}};
}

class SignalTailTest : public testing::SignalDatabase {
 protected:
  using Stocks = std::vector<std::pair<std::string, std::vector<warehouse::DailyBar>>>;

  // Stores every stock in one import.
  void store(const Stocks& stocks) {
    db::Transaction unit(connection_);
    warehouse::BarWriter writer(connection_, 0, "test", "qfq", "2024-06-01T10:00:00");
    db::StockSummaryRefresh summary(connection_);
    for (const auto& [code, rows] : stocks) {
      writer.insert(code, "测试股", rows);
      summary.refresh(code);
    }
    writer.finish();
    unit.commit();
  }

  // Every windowed field, crossings on the longest means, and the drawdown of a holder.
  std::string save_windowed_strategy() {
    const Json entry = {{"any", Json::array({leaf_of("cross_up", "ma5", "ma250"),
                                             leaf_of("cross_up", "volume_ma5", "volume_ma250"),
                                             leaf_of("gt", "volume_ratio_20", 1.1),
                                             leaf_of("gt", "return_20", 0.0),
                                             leaf_of("gt", "close", "ma120")})}};
    const Json exit = {{"all", Json::array({leaf_of("lt", "ma10", "ma60"),
                                            leaf_of("gt", "drawdown_since_entry", 0.01)})}};
    return save_rule_strategy(entry, exit, Json{{"stopLossPct", 0.5}});
  }

  // The document as formed from the stock's whole stored history.
  Json whole_history_signal(const std::string& strategy_id, const std::string& code,
                            const SignalOptions& options) {
    const strategy::StrategyRecord strategy = current_strategy(connection_, strategy_id);
    const strategy::StrategyPlan plan = strategy::StrategyPlan::compile(strategy.dsl);
    warehouse::BarColumns columns = warehouse::database_bar_columns(connection_, code, "qfq");
    const std::vector<std::string> calendar = warehouse::trading_calendar(connection_);
    Json quality = warehouse::daily_bar_quality(warehouse::daily_bars_of(columns), &calendar);
    const SignalBasis basis{strategy, plan, warehouse::latest_dataset_version(connection_),
                            now_iso()};
    return signal_document(basis, code, strategy::prepare_bars(std::move(columns)),
                           std::move(quality), options);
  }
};

TEST_F(SignalTailTest, SignalsEqualThoseOfTheWholeHistory) {
  // Lengths around the longest window (250) and the crossing's bar before it.
  const Stocks stocks = {
      {"600000", history(700, 0)},        {"600001", history(400, 3, true)},
      {"600002", history(251, 0, true)},  {"600003", history(252, 0, true)},
      {"600004", history(250, 0, true)},  {"600005", history(30, 5)},
      {"600006", history(333, 7)},
  };
  store(stocks);
  const std::string id = save_windowed_strategy();
  SignalContext context(connection_, nullptr, id);
  for (const long long held : {0LL, 100LL}) {
    SignalOptions options;
    options.position_quantity = held;
    for (const auto& [code, rows] : stocks) {
      const Json tail = context.signal_for(code, options);
      ASSERT_EQ(tail["ok"], true) << code;
      EXPECT_EQ(dump_json(without_volatile_fields(tail)),
                dump_json(without_volatile_fields(whole_history_signal(id, code, options))))
          << code << " held " << held;
    }
  }
  // The crossings hold at the last bar only when the bar before has its long mean too.
  const Json crossed = context.signal_for("600002", SignalOptions{});
  EXPECT_EQ(crossed["evidence"][0]["passed"], true);
  const Json too_short = context.signal_for("600004", SignalOptions{});
  EXPECT_EQ(too_short["evidence"][0]["passed"], false);
}

TEST_F(SignalTailTest, ScansAnswerTheSameAtEveryThreadCount) {
  // More stocks than one read batch, with short, missing and unreadable ones among them.
  Stocks stocks;
  std::vector<std::string> codes;
  for (int s = 0; s < 270; ++s) {
    codes.push_back(std::to_string(600000 + s));
    stocks.emplace_back(codes.back(), history(s % 9 == 0 ? 20 : 260 + s % 13, s, s % 4 == 0));
  }
  store(stocks);
  codes.insert(codes.begin() + 100, "699999");  // nothing stored
  codes.insert(codes.begin() + 5, "bad");
  const std::string id = save_windowed_strategy();
  const Json options = {
      {"codes", codes}, {"limit", 300}, {"positionQuantities", {{"600001", 100}}}};

  std::string first;
  for (const std::size_t threads : {1, 2, 3, 8}) {
    Json result =
        scan_signals(connection_, nullptr, id, read_scan_options(options), nullptr,
                     no_run_control(), threads);
    for (const char* list : {"signals", "observations"}) {
      for (Json& signal : result[list]) signal = without_volatile_fields(std::move(signal));
    }
    const std::string text = dump_json(result);
    if (first.empty()) {
      first = text;
      EXPECT_EQ(result["scanned"], 271);
      EXPECT_EQ(result["summary"]["error"], 32);  // 30 short, one missing, one bad
    } else {
      EXPECT_EQ(text, first) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace quorvane::quant::signals
