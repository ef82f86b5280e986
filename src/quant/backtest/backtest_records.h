// Records shared by every backtest: fills, equity points and the bounded trade detail.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace quorvane::quant::backtest {

inline constexpr long long kStockTradeDetailLimit = 500;
inline constexpr long long kMarketTradeDetailLimit = 1000;
inline constexpr std::size_t kEquityCurvePointLimit = 260;

// One fill. Money and prices are stored already rounded as reported.
struct TradeRecord {
  std::string date;                 // bar whose open filled the order
  std::optional<std::string> code;  // market backtests only
  std::optional<std::string> name;  // market backtests only
  std::string side;                 // "buy" or "sell"
  double price = 0.0;               // 4 decimals
  long long quantity = 0;
  double amount = 0.0;              // 2 decimals
  double fee = 0.0;                 // 2 decimals
  std::optional<double> pnl;        // sells only, 2 decimals
  std::string reason;
  // Plugin single-stock runs only: the weight a buy used (sells 0.0) and the position's price
  // levels (0.0 when none), reported between fee and pnl.
  struct PluginLevels {
    double target_weight = 0.0;
    double stop_loss = 0.0;
    double take_profit = 0.0;
  };
  std::optional<PluginLevels> plugin;

  Json to_json() const;
};

// One point of an equity curve. The fields beyond date and equity serve the document forms.
struct EquityPoint {
  std::string date;
  double equity = 0.0;  // 2 decimals
  double close = 0.0;   // stock form: the bar's close
  double cash = 0.0;    // portfolio form: 2 decimals
  long long held = 0;   // shares (stock form) or open positions (portfolio and benchmark forms)
};

// The document forms of an equity point.
Json stock_point_json(const EquityPoint& point);            // date, equity, close, position
Json portfolio_point_json(const EquityPoint& point);        // date, equity, cash, positions
Json stock_benchmark_point_json(const EquityPoint& point);  // date, equity, close (4 dec.), position
Json market_benchmark_point_json(const EquityPoint& point); // date, equity, positions

using PointForm = Json (*)(const EquityPoint&);

// The last kEquityCurvePointLimit points in the given form.
Json equity_curve_json(const std::vector<EquityPoint>& points, PointForm form);

// Appends `trades`, `returnedTradeCount`, `tradeDetailLimit`, `tradesTruncated`: the most recent
// `limit` trades (at least 1) in fill order.
void add_trade_detail_summary(Json& result, const std::vector<TradeRecord>& trades,
                              long long limit);

}  // namespace quorvane::quant::backtest
