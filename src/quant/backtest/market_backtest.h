// The market backtest: one strategy version over many stocks with one cash account and a cap on
// open positions, its metrics, the equal-weight benchmark and a stored run record.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/backtest/market_simulation.h"
#include "quant/backtest/research_context.h"

namespace quorvane::quant::backtest {

inline constexpr long long kMaxMarketSymbols = 500;
inline constexpr long long kMaxMarketPositions = 50;
inline constexpr double kMinPositionRatio = 0.01;
inline constexpr double kMaxMarketPositionRatio = 0.5;
inline constexpr const char* kEmptyUniverseMessage = "本地数据仓库没有可回测股票";
inline constexpr const char* kNoTradableStockMessage = "可用K线不足，至少需要一个股票有30根日K线";

// Looks up the strategy's current version and runs it, stored unless options.persist is false.
Json run_market_backtest(const ResearchContext& context, std::string_view strategy_id,
                         const Json& options);

// The stocks of a run, loaded once; runs that share options may share it (read-only).
struct MarketData {
  const char* failure = nullptr;      // the failure message when there is nothing to trade
  std::vector<TradableStock> stocks;  // universe order, each with at least 30 bars
  std::string dataset_version;
};

// Universe and bars under the options codes, maxSymbols, startDate and endDate. Throws for an
// invalid entry in codes or a database failure.
MarketData load_market_data(const ResearchContext& context, const Json& options);

// The engine over loaded data; the other options (initialCash, maxPositions, positionRatio) are
// read here.
Json run_market_backtest_on(const ResearchContext& context, const Json& strategy,
                            const MarketData& data, const Json& options, bool persist);

// The engine over an in-memory StrategyRecord. Options read: codes, maxSymbols, initialCash,
// maxPositions, positionRatio, startDate, endDate. Returns the market BacktestResult or
// {ok:false, error}. Throws for an invalid entry in codes or a database failure.
Json run_market_backtest_with_strategy(const ResearchContext& context, const Json& strategy,
                                       const Json& options, bool persist);

}  // namespace quorvane::quant::backtest
