#include "quant/backtest/price_limits.h"

#include <array>
#include <cmath>

#include "quant/warehouse/bar_columns.h"

namespace quorvane::quant::backtest {

namespace {

// Prices above this many yuan are not prices at all (damaged rows): no limit applies to them.
constexpr double kMaxLimitedPriceYuan = 1e9;
constexpr long long kRateScale = 1'000'000;  // rates in millionths, so the limit is integer maths

constexpr std::array<LimitRateRow, 9> kLimitRates = {{
    {Board::main, false, "1996-12-16", 0.10},
    {Board::main, true, "1998-04-22", 0.05},
    {Board::chinext, false, "2009-10-30", 0.10},
    {Board::chinext, false, "2020-08-24", 0.20},
    {Board::chinext, true, "2009-10-30", 0.05},
    {Board::chinext, true, "2020-08-24", 0.20},
    {Board::star, false, "2019-07-22", 0.20},
    {Board::star, true, "2019-07-22", 0.20},
    {Board::beijing, false, "2021-11-15", 0.30},
}};

bool has_prefix(std::string_view code, std::string_view prefix) { return code.starts_with(prefix); }

// ChiNext and STAR warnings move like their boards; Beijing has one rate for every stock.
bool table_warning(Board board, bool risk_warning) {
  return board == Board::beijing ? false : risk_warning;
}

}  // namespace

Board board_of_code(std::string_view code) {
  if (has_prefix(code, "300") || has_prefix(code, "301")) return Board::chinext;
  if (has_prefix(code, "688") || has_prefix(code, "689")) return Board::star;
  if (has_prefix(code, "4") || has_prefix(code, "8") || has_prefix(code, "92")) {
    return Board::beijing;
  }
  return Board::main;
}

bool is_risk_warning_name(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  if (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return name.size() >= 2 && (name[0] == 'S' || name[0] == 's') &&
         (name[1] == 'T' || name[1] == 't');
}

std::span<const LimitRateRow> limit_rate_table() { return kLimitRates; }

std::optional<double> limit_rate_on(Board board, bool risk_warning, std::int32_t day) {
  const bool warning = table_warning(board, risk_warning);
  std::optional<double> rate;
  for (const LimitRateRow& row : kLimitRates) {
    if (row.board != board || row.risk_warning != warning) continue;
    const std::optional<std::int32_t> from = warehouse::day_number(row.from_date);
    if (from && day >= *from) rate = row.rate;
  }
  return rate;
}

std::optional<long long> price_cents(double price) {
  if (!std::isfinite(price) || price <= 0.0 || price > kMaxLimitedPriceYuan) return std::nullopt;
  return static_cast<long long>(std::floor(price * 100.0 + 0.5));
}

std::optional<PriceLimits> price_limits(double previous_close, double rate) {
  const std::optional<long long> close = price_cents(previous_close);
  if (!close) return std::nullopt;
  const auto scaled = static_cast<long long>(std::llround(rate * static_cast<double>(kRateScale)));
  const long long half = kRateScale / 2;
  return PriceLimits{(*close * (kRateScale + scaled) + half) / kRateScale,
                     (*close * (kRateScale - scaled) + half) / kRateScale};
}

}  // namespace quorvane::quant::backtest
