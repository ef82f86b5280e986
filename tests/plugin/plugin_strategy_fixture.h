// A quant service over a temporary folder whose plugin strategies run in the built test worker,
// with a scripted plugin whose answers come from its parameters: "plan" maps "CODE DATE" or
// "DATE" of the evaluated bar to a signal, else "default". Every reason it returns carries what
// the script was sent: "<reason>|h=<holdingDays>|n=<bars seen>|w=<weight>".
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "quant/db/connection.h"
#include "quant/service/quant_local_service.h"
#include "script/python_script_engine.h"
#include "support/ohlc_bars.h"
#include "support/temp_dir.h"

namespace quorvane::plugin::testing {

using quorvane::testing::day_after_new_year;
using quorvane::testing::Ohlc;

inline const std::string kPlanScript = R"PY(
def on_bar(context, data):
    plan = context.parameters.get("plan") or {}
    signals = []
    for ticker in context.selected_tickers:
        item = data[ticker]
        day = str(item["latest"]["date"])
        entry = plan.get(ticker + " " + day, plan.get(day, context.parameters.get("default")))
        if not entry:
            continue
        for one in (entry if isinstance(entry, list) else [entry]):
            signal = dict(one)
            signal["ticker"] = ticker
            position = item["position"]
            signal["reason"] = (str(signal.get("reason", "")) + "|h=" + str(position.get("holdingDays"))
                                + "|n=" + str(len(item["bars"])) + "|w=" + str(context.max_single_weight))
            signals.append(signal)
    return signals
)PY";

// Bars whose open, high and low all equal the close.
inline std::vector<Ohlc> flat_bars(std::size_t count, double price = 10.0) {
  return std::vector<Ohlc>(count, Ohlc{price, price, price, price});
}

// The runner of the built worker on the real platform.
inline std::shared_ptr<WorkerPluginRunner> built_worker_runner() {
  return std::make_shared<WorkerPluginRunner>(platform::make_system_platform(),
                                              WorkerCommand{{QUORVANE_PLUGIN_WORKER}, ""});
}

class PluginStrategyTest : public ::testing::Test {
 protected:
  PluginStrategyTest()
      : service_(folder_.path() / "quant", std::make_shared<script::PythonScriptEngine>(),
                 built_worker_runner()) {}

  // A plugin strategy of `code` with these parameters and risk block; returns its id.
  std::string save_plugin(const Json& parameters, const Json& risk = Json::object(),
                          const std::string& code = kPlanScript) {
    const Json record = service_.save_strategy(
        {{"name", "plugin test"},
         {"dsl",
          {{"mode", "python_plugin"},
           {"python", {{"code", code}}},
           {"parameters", parameters},
           {"risk", risk}}}});
    return record["id"].get<std::string>();
  }

  void store(const std::string& code, const std::vector<Ohlc>& bars, int first_day = 0) {
    quorvane::testing::store_ohlc_bars(quant::db::Connection::open(service_.db_path()), code,
                                       "name" + code, bars, first_day);
  }

  quorvane::testing::TempDir folder_;
  quant::QuantLocalService service_;
};

}  // namespace quorvane::plugin::testing
