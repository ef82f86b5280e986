// Long host operations under a run control: their progress reaches the caller's sink stage by
// stage, and a cancellation from the sink answers the "cancelled" envelope with the operation's
// failure line while the database keeps every row it had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "support/recorded_progress.h"
#include "support/written_rows.h"

namespace quorvane::api {
namespace {

using testing::RecordedProgress;

// Daily bars of one stock that swing around a drift, so that rules enter and leave.
Json swinging_bars(int seed, int days = 160) {
  // Each bar opens at the previous close. The change per bar is a sine wave of height 0.3, about
  // 44 bars long, plus a bias that flips between +0.05 and -0.04 every 20 bars. The seed sets the
  // starting price and the phase, so the result is repeatable yet differs between stocks.
  Json bars = Json::array();
  double price = 10.0 + seed;
  for (int i = 0; i < days; ++i) {
    char date[32];
    // Months are counted as 28 days, so every date exists: i = 27 gives 2024-01-28, i = 28 gives
    // 2024-02-01, and the last default bar, i = 159, gives 2024-06-20. From i = 336 on the month
    // would be 13, so days must not exceed 336.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
    const double drift = std::sin((i + seed) / 7.0) * 0.3 + ((i / 20) % 2 == 0 ? 0.05 : -0.04);
    const double close = std::max(1.0, price + drift);
    // High and low lie 0.1 outside both open and close, which keeps each bar consistent; the floor
    // of 1.0 on the close keeps later lows positive.
    bars.push_back(Json{{"date", date}, {"open", price}, {"high", std::max(price, close) + 0.1},
                        {"low", std::min(price, close) - 0.1}, {"close", close},
                        {"volume", 100000 + 1000 * ((i * 7 + seed) % 13)}, {"amount", close * 1e5}});
    price = close;
  }
  return bars;
}

// Codes run upwards from first_code, so 600000 with count 6 gives 600000 to 600005. Numbers are
// not padded: a first_code below 100000 would give codes shorter than six digits.
Json stock_items(int first_code, int count) {
  Json items = Json::array();
  for (int s = 0; s < count; ++s) {
    items.push_back(Json{{"code", std::to_string(first_code + s)},
                         {"name", "股票" + std::to_string(s)},
                         {"bars", swinging_bars(first_code + s)}});
  }
  return items;
}

// One table row per long operation, shared by both tests. The stages stand in the order they are
// reported, and the last one is where the cancelling test stops the run. The arguments are a
// function because the strategy id is known only once the fixture has saved the strategy.
struct LongRun {
  const char* name;
  const char* operation;
  std::function<Json(const std::string& strategy)> arguments;
  std::vector<std::string> stages;
  const char* failure_line;  // after the strategy id, where the line names it
  const char* written_table;  // grows when the run is not cancelled; nullptr: none
};

class LongRunTest : public HostApiTest {
 protected:
  // Gives every test six stocks with bars and one saved strategy, which enters on a close above
  // ma5 and leaves on a close below ma10. The id comes from the save answer, as the runs need it
  // in their arguments and failure lines.
  LongRunTest() {
    const Json imported = parse_json(
        call("quant_import_many_stock_bars", Json::array({stock_items(600000, 6)})).text);
    EXPECT_EQ(imported["ok"], true);
    const std::string rule =
        R"({"name":"均线测试","entry":{"all":[{"gt":["close","ma5"]}]},)"
        R"("exit":{"any":[{"lt":["close","ma10"]}]}})";
    const Json saved = parse_json(call("quant_save_strategy", Json::array({rule})).text);
    strategy_ = saved["strategy"]["id"].get<std::string>();
  }

  Answer run(const LongRun& c, RecordedProgress& progress) const {
    return api_.call(c.operation, c.arguments(strategy_), progress.control());
  }
  // Row counts by table name, read from the database file itself rather than through the API, so
  // they show what was really stored.
  std::map<std::string, long long> rows() const {
    return testing::written_rows(api_.context().paths.quant_root / "quant.sqlite3");
  }

  std::string strategy_;
};

// Built once, on the first call. The runs of one test share a database, so order matters: the
// imports come last and the strategy runs before them work on the fixture's stocks. The code
// ranges 600000, 300001 and 300101 do not overlap, so each import brings new stocks and its table
// can grow. The last two rows send the same kind of list as JSON and as text.
const std::vector<LongRun>& long_runs() {
  static const std::vector<LongRun> runs = {
      {"market backtest", "quant_run_market_backtest",
       [](const std::string& id) { return Json::array({id, "{}"}); }, {"stocks", "days"},
       "[QUANT] market backtest failed: {id} -> cancelled", "backtest_runs"},
      {"optimisation", "quant_optimize_strategy",
       [](const std::string& id) { return Json::array({id, "{}"}); }, {"stocks", "trials"},
       "[QUANT] optimize failed: {id} -> cancelled", nullptr},
      {"validation", "quant_validate_strategy",
       [](const std::string& id) { return Json::array({id, "{}"}); }, {"periods"},
       "[QUANT] validation failed: {id} -> cancelled", nullptr},
      {"scan", "quant_scan_signals",
       [](const std::string& id) { return Json::array({id, "{}"}); }, {"stocks"},
       "[QUANT] scan failed: {id} -> cancelled", "signals"},
      {"import of a list", "quant_import_many_stock_bars",
       [](const std::string&) { return Json::array({stock_items(300001, 4)}); }, {"stocks"},
       "[QUANT] batch import bars failed: cancelled", "datasets"},
      {"import of a list's text", "quant_import_many_stock_bars",
       [](const std::string&) { return Json::array({dump_json(stock_items(300101, 4))}); },
       {"stocks"}, "[QUANT] batch import bars failed: cancelled", "daily_bars"},
  };
  return runs;
}

// Replaces the first "{id}", four characters long: "scan failed: {id} -> cancelled" with id "s1"
// becomes "scan failed: s1 -> cancelled". The import lines have no placeholder and come back
// unchanged.
std::string with_id(std::string line, const std::string& id) {
  const std::size_t at = line.find("{id}");
  if (at != std::string::npos) line.replace(at, 4, id);
  return line;
}

TEST_F(LongRunTest, ProgressGrowsStageByStageToItsTotal) {
  for (const LongRun& c : long_runs()) {
    SCOPED_TRACE(c.name);
    RecordedProgress progress;
    const Json answer = parse_json(run(c, progress).text);
    EXPECT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
    testing::expect_stages_complete(progress.reports(), c.stages);
  }
}

// Cancelled in the innermost loop, after its first unit.
TEST_F(LongRunTest, CancelledFromTheSinkAnswersCancelledAndWritesNothing) {
  for (const LongRun& c : long_runs()) {
    SCOPED_TRACE(c.name);
    // Taken anew for each run, because the uncancelled run of the previous row may have added
    // rows.
    const auto before = rows();
    RecordedProgress cancelling(c.stages.back());
    // Compares the whole text, so an extra field or another key order would fail too.
    EXPECT_EQ(run(c, cancelling).text, R"({"ok":false,"error":"cancelled"})");
    // At least one report proves that the run had started before it was cancelled.
    EXPECT_FALSE(cancelling.reports().empty());
    EXPECT_EQ(rows(), before);
    EXPECT_NE(log_text().find("[WARNING] Quorvane | " + with_id(c.failure_line, strategy_)),
              std::string::npos);

    // The same run uncancelled writes, so the cancellation is what kept the rows unchanged.
    RecordedProgress running;
    EXPECT_EQ(parse_json(run(c, running).text)["ok"], true);
    // Optimisation and validation name no table, so for them only the "ok" answer is checked.
    if (c.written_table != nullptr) {
      EXPECT_GT(rows()[c.written_table], before.at(c.written_table));
    }
  }
}

}  // namespace
}  // namespace quorvane::api
