// The market backtest: one strategy version over many stocks with one cash account and a cap on
// open positions, its metrics, the equal-weight benchmark and a stored run record.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/parallel.h"
#include "quant/backtest/backtest_options.h"
#include "quant/backtest/backtest_summary.h"
#include "quant/backtest/market_simulation.h"
#include "quant/backtest/union_calendar.h"
#include "quant/strategy/strategy_record.h"

namespace quorvane::quant::backtest {

inline constexpr const char* kEmptyUniverseMessage = "本地数据仓库没有可回测股票";
inline constexpr const char* kNoTradableStockMessage = "可用K线不足，至少需要一个股票有30根日K线";

// The operation: the strategy's current version, the universe and its bars read from one
// snapshot, the run, then the run stored unless options.persist is false. Reports the stages
// "stocks" (loaded) and "days" (simulated). Throws for an unknown strategy, an invalid entry in
// codes, a database failure, and the "cancelled" Error (nothing stored) when the context's
// control was cancelled.
BacktestResult run_market_backtest(const RunContext& context, std::string_view strategy_id,
                                   const MarketBacktestOptions& options);

// The stocks of a run, loaded once; runs that share options may share it (read-only).
struct MarketData {
  const char* failure = nullptr;      // the failure message when there is nothing to trade
  std::vector<TradableStock> stocks;  // universe order, each with at least 30 bars
  UnionCalendar calendar;             // the union of the stocks' days, one list per stock
  std::string dataset_version;
};

// The requested codes; a rejected entry throws the code message. Without codes, the stored
// stock list in its order. At most max_symbols.
std::vector<std::string> market_universe(const db::Connection& connection,
                                         const warehouse::RequestedCodes& codes,
                                         std::size_t max_symbols);

// The universe: market_universe of the options' codes and max_symbols. Then each stock's bars
// under the options' dates, read on the context's connection and prepared on its threads with
// `fields` formed up front (any other field on its first read); the "stocks" stage of its
// progress counts the prepared stocks.
MarketData load_market_data(const RunContext& context, const MarketBacktestOptions& options,
                            const strategy::BarFieldSet& fields = strategy::all_bar_fields());

// Dates a run's bars are cut to, both included; "" leaves that side open.
struct DateBounds {
  std::string start_date;
  std::string end_date;
};

// load_market_data for runs that differ only in their dates: one universe under the options,
// each stock read once and cut to every period; the "stocks" stage counts each stock once.
// Answers one MarketData per period, in order. REQUIRES: periods is not empty.
std::vector<MarketData> load_market_periods(
    const RunContext& context, const MarketBacktestOptions& options,
    const std::vector<DateBounds>& periods,
    const strategy::BarFieldSet& fields = strategy::all_bar_fields());

// The engine over loaded data and a strategy record held in memory, without storing: a run with
// options.persist false reports persisted false. Nothing to trade gives {ok:false, error}.
BacktestResult run_market_backtest_on(const RunContext& context,
                                      const strategy::StrategyRecord& strategy,
                                      const MarketData& data,
                                      const MarketBacktestOptions& options);

}  // namespace quorvane::quant::backtest
