#include "quant/backtest/market_backtest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/ids.h"
#include "common/numbers.h"
#include "common/time.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/backtest_run_store.h"
#include "quant/backtest/buy_hold_benchmark.h"
#include "quant/backtest/json_fields.h"
#include "quant/backtest/market_simulation.h"
#include "quant/backtest/market_universe.h"
#include "quant/backtest/plugin_backtests.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::backtest {

namespace {

MarketSettings market_settings(const Json& options, const Json& risk) {
  MarketSettings settings;
  settings.initial_cash = initial_cash_option(options);
  const double risk_positions = number_field(risk, "maxPositions", kDefaultMaxPositions);
  settings.max_positions =
      clamped_whole_option(options, "maxPositions", risk_positions, 1, kMaxMarketPositions);
  settings.position_ratio =
      std::clamp(number_field(options, "positionRatio",
                              1.0 / static_cast<double>(settings.max_positions)),
                 kMinPositionRatio, kMaxMarketPositionRatio);
  return settings;
}

std::vector<TradableStock> load_tradable_stocks(const db::Connection& connection,
                                                const std::vector<std::string>& universe,
                                                const Json& options) {
  const std::string start_date = text_field(options, {"startDate"});
  const std::string end_date = text_field(options, {"endDate"});
  std::vector<TradableStock> stocks;
  for (const std::string& code : universe) {
    strategy::PreparedBars bars =
        strategy::prepare_bars(warehouse::load_bars(connection, code, start_date, end_date));
    if (bars.size() >= kMinimumBacktestBars) stocks.push_back({code, std::move(bars)});
  }
  return stocks;
}

Json failure(const char* message) { return Json{{"ok", false}, {"error", message}}; }

Json positions_json(const std::vector<OpenPosition>& positions) {
  Json rows = Json::array();
  for (const OpenPosition& p : positions) {
    rows.push_back(Json{{"code", p.code},
                        {"name", p.name},
                        {"quantity", p.quantity},
                        {"cost", round_half_even(p.cost, 4)},
                        {"entryPrice", round_half_even(p.entry_price, 4)},
                        {"highest", round_half_even(p.highest, 4)}});
  }
  return rows;
}

Json market_result(const Json& strategy, const std::string& dataset_version,
                   const std::vector<TradableStock>& stocks, const MarketSettings& settings,
                   const MarketOutcome& outcome) {
  const auto& points = outcome.tally.points;
  Json result = Json::object();
  result["ok"] = true;
  result["runId"] = "";
  result["strategyId"] = member_or_null(strategy, "id");
  result["strategyVersionId"] = member_or_null(strategy, "versionId");
  result["strategyName"] = member_or_null(strategy, "name");
  result["datasetVersion"] = dataset_version;
  result["scope"] = "market";
  result["symbolCount"] = static_cast<long long>(stocks.size());
  result["startDate"] = points.empty() ? std::string() : points.front().date;
  result["endDate"] = points.empty() ? std::string() : points.back().date;
  result["initialCash"] = round_half_even(settings.initial_cash, 2);
  result["finalEquity"] = final_equity(outcome.tally, settings.initial_cash);
  result["cash"] = round_half_even(outcome.cash, 2);
  add_performance_summary(result, outcome.tally, settings.initial_cash,
                          outcome.traded_symbol_count);
  result["positions"] = positions_json(outcome.open_positions);
  add_trade_detail_summary(result, outcome.tally.trades, kMarketTradeDetailLimit);
  result["equityCurve"] = equity_curve_json(points, portfolio_point_json);
  return result;
}

Json market_benchmark(const std::vector<TradableStock>& stocks, double initial_cash) {
  std::vector<std::vector<DatedClose>> closes;
  closes.reserve(stocks.size());
  for (const TradableStock& stock : stocks) {
    closes.push_back(dated_closes(stock.bars));
  }
  return market_buy_hold_benchmark(closes, initial_cash);
}

Json simulate(const ResearchContext& context, const Json& strategy, const std::string& dataset,
              const std::vector<TradableStock>& stocks, const MarketSettings& settings) {
  const Json& dsl = member_or_null(strategy, "dsl");
  if (strategy::is_python_plugin_strategy(dsl)) {
    return simulate_plugin_market(strategy, stocks, settings);
  }
  const auto plan = strategy::StrategyPlan::compile(dsl, context.scripts);
  const MarketOutcome outcome =
      simulate_market(plan, risk_settings_of(member_or_null(dsl, "risk")), stocks, settings);
  return market_result(strategy, dataset, stocks, settings, outcome);
}

void store_run(const db::Connection& connection, Json& result, const Json& strategy,
               double initial_cash) {
  BacktestRunRow row;
  row.id = new_id("mbt");
  row.strategy_version_id = text_form(member_or_null(strategy, "versionId"));
  row.dataset_version = result["datasetVersion"].get<std::string>();
  row.code = "MARKET";
  row.start_date = result["startDate"].get<std::string>();
  row.end_date = result["endDate"].get<std::string>();
  row.initial_cash = initial_cash;
  result["runId"] = row.id;
  row.result_json = dump_json(result);
  row.created_at = now_iso();
  insert_backtest_run(connection, row);
}

}  // namespace

Json run_market_backtest(const ResearchContext& context, std::string_view strategy_id,
                         const Json& options) {
  const Json strategy = strategy::strategy_detail(context.db_path, strategy_id);
  return run_market_backtest_with_strategy(context, strategy, options, persist_option(options));
}

MarketData load_market_data(const ResearchContext& context, const Json& options) {
  const db::Connection connection = db::Connection::open(context.db_path);
  const auto max_symbols = static_cast<std::size_t>(
      clamped_whole_option(options, "maxSymbols", kMaxMarketSymbols, 1, kMaxMarketSymbols));
  MarketData data;
  const std::vector<std::string> universe =
      market_universe(connection, member_or_null(options, "codes"), max_symbols);
  if (universe.empty()) {
    data.failure = kEmptyUniverseMessage;
    return data;
  }
  data.stocks = load_tradable_stocks(connection, universe, options);
  if (data.stocks.empty()) {
    data.failure = kNoTradableStockMessage;
    return data;
  }
  data.dataset_version = warehouse::latest_dataset_version(connection);
  return data;
}

Json run_market_backtest_on(const ResearchContext& context, const Json& strategy,
                            const MarketData& data, const Json& options, bool persist) {
  if (data.failure) return failure(data.failure);
  const MarketSettings settings =
      market_settings(options, member_or_null(member_or_null(strategy, "dsl"), "risk"));
  Json result = simulate(context, strategy, data.dataset_version, data.stocks, settings);
  attach_backtest_benchmark(result, market_benchmark(data.stocks, settings.initial_cash));
  if (persist) {
    store_run(db::Connection::open(context.db_path), result, strategy, settings.initial_cash);
  } else {
    result["persisted"] = false;
  }
  return result;
}

Json run_market_backtest_with_strategy(const ResearchContext& context, const Json& strategy,
                                       const Json& options, bool persist) {
  return run_market_backtest_on(context, strategy, load_market_data(context, options), options,
                                persist);
}

}  // namespace quorvane::quant::backtest
