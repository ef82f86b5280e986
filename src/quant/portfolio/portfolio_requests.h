// Typed requests of the portfolio operations, read once where they enter the quant service
// (service/portfolio_requests.h) and checked there before any database work.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "quant/backtest/trade_fee.h"
#include "quant/portfolio/holding.h"

namespace quorvane::quant::portfolio {

inline constexpr std::size_t kMaxPortfolioNameChars = 80;
inline constexpr std::size_t kMaxNoteChars = 240;

inline constexpr double kDefaultInitialCashYuan = 100'000.0;
inline constexpr double kMinInitialCashYuan = 1'000.0;
inline constexpr double kMaxInitialCashYuan = 1'000'000'000'000.0;
inline constexpr std::int64_t kBuyLotShares = 100;
inline constexpr double kMaxManualCashYuan = 100'000'000'000.0;

// create_paper_account's payload.
struct PaperAccountRequest {
  std::string name;                             // trimmed, at most 80 characters; "模拟账户" when empty
  double initial_cash = kDefaultInitialCashYuan;  // "initialCash"; 1000 .. 1e12 yuan
};

// place_paper_order's payload.
struct PaperOrderRequest {
  std::string account_id;  // "accountId", trimmed
  std::string code;        // six digits
  Json name;               // the submitted name, resolved against local bars later
  backtest::TradeSide side = backtest::TradeSide::buy;  // "buy" or "sell", any case
  std::int64_t quantity = 0;  // whole shares, 1 .. 1e9; buys in lots of 100
  double price = 0.0;         // 4 decimals, above 0 and at most 1e7
  std::string trade_date;     // YYYY-MM-DD; today when empty
  std::string note;           // trimmed, at most 240 characters
};

enum class HoldingEventType { buy, sell, bonus, opening, dividend, adjustment };
const char* holding_event_type_name(HoldingEventType type);
// The type of a lower-case name ("buy", "sell", "bonus", "opening", "dividend", "adjustment").
std::optional<HoldingEventType> holding_event_type_named(std::string_view name);

// record_manual_holding_event's payload.
struct HoldingEventRequest {
  std::string portfolio_id;    // "portfolioId", trimmed; "" picks the oldest portfolio
  std::string portfolio_name;  // "portfolioName", at most 80 characters; "真实持仓账本" when empty
  std::string code;            // six digits
  Json name;                   // the submitted name, resolved against local bars later
  HoldingEventType type = HoldingEventType::buy;  // "eventType", else "type"
  std::int64_t quantity = 0;  // whole shares; above 0 except for dividends; at most 1e9
  double price = 0.0;         // 4 decimals; above 0 for buy, sell and opening; at most 1e7
  std::string trade_date;     // YYYY-MM-DD; today when empty
  std::string note;           // trimmed, at most 240 characters
};

}  // namespace quorvane::quant::portfolio
