// Plugin and inline-script runs under a run control, with a real worker: their progress stage by
// stage, and a cancellation inside their loop that stores nothing.
#include <gtest/gtest.h>

#include <functional>

#include "common/error.h"
#include "plugin_strategy_fixture.h"
#include "support/recorded_progress.h"
#include "support/written_rows.h"

namespace quorvane::plugin::testing {
namespace {

using quorvane::testing::RecordedProgress;

class ScriptRunControl : public PluginStrategyTest {
 protected:
  ScriptRunControl() {
    for (const std::string code : {"600000", "600001", "600002"}) store(code, flat_bars(60));
    plugin_ = save_plugin({{"default", {{"action", "buy"}, {"confidence", 70}}}});
    const Json inline_record = service_.save_strategy(
        {{"name", "inline"},
         {"mode", "python"},
         {"pythonCode", "def entry(ctx):\n    return True\ndef exit(ctx):\n    return False\n"}});
    inline_ = inline_record["id"].get<std::string>();
  }

  std::map<std::string, long long> rows() const {
    return quorvane::testing::written_rows(service_.db_path());
  }

  std::string plugin_;
  std::string inline_;
};

struct ScriptRun {
  const char* name;
  std::function<Json(const quant::QuantLocalService&, const std::string& plugin,
                     const std::string& inline_script, const RunControl&)>
      run;
  std::vector<std::string> stages;
  const char* written_table;
};

const std::vector<ScriptRun>& script_runs() {
  static const std::vector<ScriptRun> runs = {
      {"plugin market backtest",
       [](const auto& service, const auto& plugin, const auto&, const RunControl& control) {
         return service.run_market_backtest(plugin, Json::object(), control);
       },
       {"stocks", "days"}, "backtest_runs"},
      {"plugin stock backtest",
       [](const auto& service, const auto& plugin, const auto&, const RunControl& control) {
         return service.run_stock_backtest(plugin, "600001", Json::object(), control);
       },
       {"bars"}, "backtest_runs"},
      {"plugin scan",
       [](const auto& service, const auto& plugin, const auto&, const RunControl& control) {
         return service.scan_signals(plugin, Json::object(), control);
       },
       {"stocks"}, "signals"},
      {"inline-script market backtest",
       [](const auto& service, const auto&, const auto& inline_script, const RunControl& control) {
         return service.run_market_backtest(inline_script, Json::object(), control);
       },
       {"stocks", "days"}, "backtest_runs"},
  };
  return runs;
}

TEST_F(ScriptRunControl, ProgressGrowsToItsTotalAndACancelledRunStoresNothing) {
  for (const ScriptRun& c : script_runs()) {
    SCOPED_TRACE(c.name);
    const auto before = rows();
    RecordedProgress cancelling(c.stages.back());
    try {
      c.run(service_, plugin_, inline_, cancelling.control());
      ADD_FAILURE() << "not cancelled";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kCancelled);
    }
    EXPECT_EQ(rows(), before);

    RecordedProgress running;
    const Json answer = c.run(service_, plugin_, inline_, running.control());
    EXPECT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
    quorvane::testing::expect_stages_complete(running.reports(), c.stages);
    EXPECT_GT(rows()[c.written_table], before.at(c.written_table));
  }
}

}  // namespace
}  // namespace quorvane::plugin::testing
