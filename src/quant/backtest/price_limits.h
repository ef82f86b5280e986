// Daily price limits of A-share stocks: a stock's board from its code, the limit rate of each
// board by date, and a bar's up and down limits from the previous close.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::quant::backtest {

enum class Board { main, chinext, star, beijing };

// The board of a six-digit code: 300/301 ChiNext, 688/689 STAR, 4xxxxx/8xxxxx/92xxxx the Beijing
// exchange, every other code a main board.
Board board_of_code(std::string_view code);

// A risk-warning stock: its stored name begins with "ST" or "*ST" (leading blanks and case
// ignored).
bool is_risk_warning_name(std::string_view name);

// One row of the limit table: from `from_date` (YYYY-MM-DD) on, stocks of `board` (risk-warning
// ones when `risk_warning`) move at most `rate` from the previous close. A later row of the same
// board and warning replaces an earlier one; before a board's first row there is no limit.
struct LimitRateRow {
  Board board;
  bool risk_warning;
  const char* from_date;
  double rate;
};

// The table the backtests use, oldest rows first within each board. Keep it current here.
std::span<const LimitRateRow> limit_rate_table();

// The limit rate of a stock on a day (day number of warehouse::day_number); nullopt when no row
// applies yet.
std::optional<double> limit_rate_on(Board board, bool risk_warning, std::int32_t day);

// A bar's limits in cents: the previous close times (1 +- rate), rounded half up to the cent.
struct PriceLimits {
  long long up_cents = 0;
  long long down_cents = 0;
};

// nullopt when the previous close is not a usable price.
std::optional<PriceLimits> price_limits(double previous_close, double rate);

// A price in whole cents, rounded half up; nullopt when not a finite price of reasonable size.
std::optional<long long> price_cents(double price);

}  // namespace quorvane::quant::backtest
