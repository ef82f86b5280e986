#include "quant/backtest/market_backtest.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/ids.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/time.h"
#include "quant/backtest/backtest_run_store.h"
#include "quant/backtest/buy_hold_benchmark.h"
#include "quant/backtest/plugin_market_simulation.h"
#include "quant/backtest/plugin_stock_simulation.h"
#include "quant/backtest/stock_backtest.h"
#include "quant/db/transaction.h"
#include "quant/strategy/strategy_catalogue.h"
#include "quant/strategy/strategy_modes.h"
#include "quant/strategy/strategy_evaluation.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_columns.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/stock_list.h"
#include "quant/warehouse/warehouse_scan.h"

namespace quorvane::quant::backtest {

namespace {

MarketSettings market_settings(const MarketBacktestOptions& options, const Json& risk) {
  MarketSettings settings;
  settings.initial_cash = options.initial_cash;
  const double risk_positions = number_field(risk, "maxPositions", kDefaultMaxPositions);
  settings.max_positions = std::clamp(whole_number(options.max_positions.value_or(risk_positions)),
                                      1LL, kMaxMarketPositions);
  settings.position_ratio =
      std::clamp(options.position_ratio.value_or(1.0 / static_cast<double>(settings.max_positions)),
                 kMinPositionRatio, kMaxMarketPositionRatio);
  settings.execution = resolve_execution(options.execution, risk);
  return settings;
}

// One stock's columns cut to each period, prepared where at least the minimum of bars remain
// (empty bars otherwise).
std::vector<strategy::PreparedBars> prepared_periods(const warehouse::BarColumns& columns,
                                                     const std::vector<DateBounds>& periods,
                                                     const strategy::BarFieldSet& fields) {
  std::vector<strategy::PreparedBars> prepared(periods.size());
  for (std::size_t p = 0; p < periods.size(); ++p) {
    warehouse::BarColumns cut = columns.slice(periods[p].start_date, periods[p].end_date);
    if (cut.size() >= kMinimumBacktestBars) {
      prepared[p] = strategy::prepare_bars(std::move(cut), fields);
    }
  }
  return prepared;
}

// Each stock's bars, cut to every period and prepared: [stock][period].
using PreparedUniverse = std::vector<std::vector<strategy::PreparedBars>>;

// Reads and prepares the stocks side by side: the column store's stocks on the context's threads,
// then those it does not hold read from the database on the calling thread (the connection's
// only user) and prepared side by side in turn. Each stock is read once for all periods. A
// failure is raised once every stock is done, the first in universe order; cancellation is
// checked per stock.
PreparedUniverse prepare_universe(const RunContext& context,
                                  const std::vector<std::string>& universe,
                                  const std::vector<DateBounds>& periods,
                                  const strategy::BarFieldSet& fields) {
  StageProgress progress = context.stage("stocks", universe.size());
  warehouse::StockBarReader reader(context.connection);
  reader.look_up();
  PreparedUniverse prepared(universe.size());
  std::vector<std::exception_ptr> failures(universe.size());
  const auto guarded = [&](std::size_t s, const std::function<void()>& step) {
    try {
      progress.check();
      step();
    } catch (...) {
      failures[s] = std::current_exception();
    }
  };
  const auto prepare = [&](std::size_t s, const warehouse::BarColumns& columns) {
    prepared[s] = prepared_periods(columns, periods, fields);
    progress.advance();
  };
  parallel_for_each_index(universe.size(), context.thread_count, [&](std::size_t s) {
    guarded(s, [&] {
      if (const std::optional<warehouse::BarColumns> stored = reader.read_stored(universe[s])) {
        prepare(s, *stored);
      }
    });
  });
  std::vector<std::size_t> unstored;
  std::vector<warehouse::BarColumns> unstored_columns;
  for (std::size_t s = 0; s < universe.size(); ++s) {
    if (failures[s] || !prepared[s].empty()) continue;
    guarded(s, [&] {
      unstored_columns.push_back(reader.read(universe[s]));
      unstored.push_back(s);
    });
  }
  parallel_for_each_index(unstored.size(), context.thread_count, [&](std::size_t i) {
    guarded(unstored[i], [&] { prepare(unstored[i], unstored_columns[i]); });
  });
  progress.check();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return prepared;
}

// The tradable stocks of period p, in universe order.
std::vector<TradableStock> tradable_stocks(const std::vector<std::string>& universe,
                                           PreparedUniverse& prepared, std::size_t p) {
  std::vector<TradableStock> stocks;
  for (std::size_t s = 0; s < universe.size(); ++s) {
    if (!prepared[s][p].empty()) stocks.push_back({universe[s], std::move(prepared[s][p])});
  }
  return stocks;
}

UnionCalendar stock_calendar(const std::vector<TradableStock>& stocks) {
  std::vector<std::span<const std::int32_t>> days;
  days.reserve(stocks.size());
  for (const TradableStock& stock : stocks) days.push_back(stock.bars.bars().days());
  return union_calendar(days);
}

BacktestResult failure(const char* message) {
  BacktestResult result;
  result.market = true;
  result.document = Json{{"ok", false}, {"error", message}};
  return result;
}

// Plugin runs also report each position's price levels.
Json positions_json(const std::vector<OpenPosition>& positions, bool plugin) {
  Json rows = Json::array();
  for (const OpenPosition& p : positions) {
    Json row = Json{{"code", p.code},
                    {"name", p.name},
                    {"quantity", p.quantity},
                    {"cost", round_half_even(p.cost, 4)},
                    {"entryPrice", round_half_even(p.entry_price, 4)},
                    {"highest", round_half_even(p.highest, 4)}};
    if (plugin) {
      row["stopLoss"] = round_half_even(p.stop_loss, 4);
      row["takeProfit"] = round_half_even(p.take_profit, 4);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

BacktestResult market_result(const strategy::StrategyRecord& strategy,
                             const std::string& dataset_version,
                             const std::vector<TradableStock>& stocks,
                             const MarketSettings& settings, const MarketOutcome& outcome,
                             bool plugin) {
  const auto& points = outcome.tally.points;
  Json result = Json::object();
  result["ok"] = true;
  result["runId"] = "";
  strategy::add_strategy_identity(result, strategy);
  result["datasetVersion"] = dataset_version;
  result["scope"] = "market";
  if (plugin) result["strategyMode"] = "python_plugin";
  result["symbolCount"] = static_cast<long long>(stocks.size());
  result["startDate"] = points.empty() ? std::string() : points.front().date;
  result["endDate"] = points.empty() ? std::string() : points.back().date;
  result["initialCash"] = round_half_even(settings.initial_cash, 2);
  result["finalEquity"] = final_equity(outcome.tally, settings.initial_cash);
  result["cash"] = round_half_even(outcome.cash, 2);
  BacktestFigures figures = add_performance_summary(result, outcome.tally, settings.initial_cash,
                                                    outcome.traded_symbol_count);
  figures.start_date = result["startDate"].get<std::string>();
  figures.end_date = result["endDate"].get<std::string>();
  if (plugin) result["executionRule"] = kPluginExecutionRule;
  result["positions"] = positions_json(outcome.open_positions, plugin);
  add_trade_detail_summary(result, outcome.tally.trades, kMarketTradeDetailLimit);
  result["equityCurve"] = equity_curve_json(points, portfolio_point_json);
  if (!outcome.skipped_fills.is_null()) result["skippedFills"] = outcome.skipped_fills;
  return BacktestResult{true, true, std::move(figures), std::move(result)};
}

BenchmarkOutcome market_benchmark(const MarketData& data, double initial_cash) {
  std::vector<std::span<const double>> closes;
  closes.reserve(data.stocks.size());
  for (const TradableStock& stock : data.stocks) {
    closes.push_back(stock.bars.column(strategy::BarField::close));
  }
  return market_buy_hold_outcome(closes, data.calendar, initial_cash);
}

BacktestResult simulate(const RunContext& context, const strategy::StrategyRecord& strategy,
                        const MarketData& data, const MarketSettings& settings) {
  const std::string& dataset = data.dataset_version;
  const std::vector<TradableStock>& stocks = data.stocks;
  const Json& dsl = strategy.dsl;
  StageProgress days = context.stage("days", data.calendar.days.size());
  // Plugin backtests run their script in one worker for the whole run.
  if (strategy::is_python_plugin_strategy(dsl)) {
    if (context.plugins == nullptr) throw_not_supported_yet("plugin market backtest");
    const auto session =
        context.plugins->open(dsl, strategy::kPluginMarketBacktestTimeoutSeconds);
    const MarketOutcome outcome =
        simulate_plugin_market(*session, dsl, stocks, data.calendar, settings, days);
    return market_result(strategy, dataset, stocks, settings, outcome, true);
  }
  const auto plan = strategy::StrategyPlan::compile(dsl, context.scripts);
  const MarketOutcome outcome = simulate_market(
      plan, risk_settings_of(member_or_null(dsl, "risk")), stocks, data.calendar, settings, days);
  return market_result(strategy, dataset, stocks, settings, outcome, false);
}

}  // namespace

std::vector<std::string> market_universe(const db::Connection& connection,
                                         const warehouse::RequestedCodes& codes,
                                         std::size_t max_symbols) {
  // One invalid code fails the whole request.
  if (!codes.rejected.empty()) throw Error(warehouse::kBadCodeMessage);
  std::vector<std::string> universe = codes.codes;
  // The stock list's order: newest import first, then code.
  if (universe.empty()) {
    universe = warehouse::recently_updated_codes(connection, warehouse::kMaxListedStocks);
  }
  if (universe.size() > max_symbols) universe.resize(max_symbols);
  return universe;
}

BacktestResult run_market_backtest(const RunContext& context, std::string_view strategy_id,
                                   const MarketBacktestOptions& options) {
  const db::Connection& connection = context.connection;
  auto [strategy, data] = db::read_snapshot(connection, [&] {
    strategy::StrategyRecord record = strategy::strategy_detail(connection, strategy_id);
    const strategy::BarFieldSet fields = strategy::fields_read(record.dsl);
    return std::pair{std::move(record), load_market_data(context, options, fields)};
  });
  BacktestResult result = run_market_backtest_on(context, strategy, data, options);
  context.control.throw_if_cancelled();
  if (result.ok && options.persist) {
    store_backtest_run(connection, result, market_run(),
                       {strategy.version_id, data.dataset_version, options.initial_cash});
  }
  return result;
}

MarketData load_market_data(const RunContext& context, const MarketBacktestOptions& options,
                            const strategy::BarFieldSet& fields) {
  const std::vector<DateBounds> period = {{options.start_date, options.end_date}};
  return std::move(load_market_periods(context, options, period, fields).front());
}

std::vector<MarketData> load_market_periods(const RunContext& context,
                                            const MarketBacktestOptions& options,
                                            const std::vector<DateBounds>& periods,
                                            const strategy::BarFieldSet& fields) {
  const db::Connection& connection = context.connection;
  std::vector<MarketData> data(periods.size());
  const std::vector<std::string> universe =
      market_universe(connection, options.codes, static_cast<std::size_t>(options.max_symbols));
  if (universe.empty()) {
    for (MarketData& period : data) period.failure = kEmptyUniverseMessage;
    return data;
  }
  PreparedUniverse prepared = prepare_universe(context, universe, periods, fields);
  const std::string dataset_version = warehouse::latest_dataset_version(connection);
  for (std::size_t p = 0; p < periods.size(); ++p) {
    MarketData& period = data[p];
    period.stocks = tradable_stocks(universe, prepared, p);
    if (period.stocks.empty()) {
      period.failure = kNoTradableStockMessage;
      continue;
    }
    period.calendar = stock_calendar(period.stocks);
    period.dataset_version = dataset_version;
  }
  return data;
}

BacktestResult run_market_backtest_on(const RunContext& context,
                                      const strategy::StrategyRecord& strategy,
                                      const MarketData& data,
                                      const MarketBacktestOptions& options) {
  if (data.failure) return failure(data.failure);
  const MarketSettings settings =
      market_settings(options, member_or_null(strategy.dsl, "risk"));
  BacktestResult result = simulate(context, strategy, data, settings);
  result.figures.excess_return_pct =
      attach_backtest_benchmark(result.document, market_benchmark(data, settings.initial_cash),
                                result.figures.total_return_pct);
  if (!options.persist) result.document["persisted"] = false;
  return result;
}

}  // namespace quorvane::quant::backtest
