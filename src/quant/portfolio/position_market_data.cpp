#include "quant/portfolio/position_market_data.h"

#include <cmath>
#include <limits>
#include <set>

#include "common/text.h"
#include "quant/portfolio/technical_risk.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/daily_bar.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::portfolio {
namespace {

constexpr const char* kSelectLatestBar =
    "SELECT close, date, name, source, imported_at FROM daily_bars "
    "WHERE code = ?1 AND adjustment = ?2 ORDER BY date DESC LIMIT 1";
constexpr const char* kSelectMarketLatestDate =
    "SELECT MAX(date) FROM daily_bars WHERE adjustment = ?1";
constexpr const char* kSelectNamedBars =
    "SELECT name FROM daily_bars WHERE code = ?1 AND adjustment = ?2 AND name <> '' "
    "ORDER BY date DESC";
// A damaged file may hold text in a price column: such a value reads as NULL here.
constexpr const char* kSelectRiskBars =
    "SELECT date, "
    "CASE WHEN typeof(open) IN ('integer', 'real') THEN open END, "
    "CASE WHEN typeof(high) IN ('integer', 'real') THEN high END, "
    "CASE WHEN typeof(low) IN ('integer', 'real') THEN low END, "
    "CASE WHEN typeof(close) IN ('integer', 'real') THEN close END, "
    "CASE WHEN typeof(volume) IN ('integer', 'real') THEN volume END, "
    "CASE WHEN typeof(amount) IN ('integer', 'real') THEN amount END, "
    "CASE WHEN typeof(change_pct) IN ('integer', 'real') THEN change_pct END, "
    "CASE WHEN typeof(turnover) IN ('integer', 'real') THEN turnover END "
    "FROM daily_bars WHERE code = ?1 AND adjustment = ?2 ORDER BY date DESC LIMIT ?3";

double number_or_nan(const db::Statement& row, int column) {
  return row.is_null(column) ? std::numeric_limits<double>::quiet_NaN() : row.real(column);
}

std::string market_latest_date(const db::Connection& connection) {
  db::Statement select = connection.prepare(kSelectMarketLatestDate);
  select.bind_all(warehouse::kDefaultAdjustment);
  return select.step() ? select.text(0) : std::string();
}

// The newest bars of one code, oldest first.
std::vector<warehouse::StoredBar> risk_bars(const db::Connection& connection,
                                            const std::string& code) {
  db::Statement select = connection.prepare(kSelectRiskBars);
  select.bind_all(code, warehouse::kDefaultAdjustment, static_cast<std::int64_t>(kMaxRiskBars));
  std::vector<warehouse::StoredBar> bars;
  while (select.step()) {
    warehouse::StoredBar bar;
    bar.code = code;
    bar.adjustment = warehouse::kDefaultAdjustment;
    bar.date = select.text(0);
    bar.open = number_or_nan(select, 1);
    bar.high = number_or_nan(select, 2);
    bar.low = number_or_nan(select, 3);
    bar.close = number_or_nan(select, 4);
    bar.volume = number_or_nan(select, 5);
    bar.amount = number_or_nan(select, 6);
    bar.change_pct = number_or_nan(select, 7);
    bar.turnover = number_or_nan(select, 8);
    bars.push_back(std::move(bar));
  }
  return {std::make_move_iterator(bars.rbegin()), std::make_move_iterator(bars.rend())};
}

}  // namespace

std::map<std::string, LatestPriceRecord> latest_price_map(const db::Connection& connection,
                                                          const std::vector<std::string>& codes) {
  std::map<std::string, LatestPriceRecord> records;
  if (codes.empty()) return records;
  const std::string market_date = market_latest_date(connection);
  db::Statement select = connection.prepare(kSelectLatestBar);
  for (const std::string& code : std::set<std::string>(codes.begin(), codes.end())) {
    select.reset();
    select.bind_all(code, warehouse::kDefaultAdjustment);
    if (!select.step()) continue;
    LatestPriceRecord record;
    record.close = select.real(0);
    record.date = select.text(1);
    record.name = select.text(2);
    record.source = select.text(3);
    record.imported_at = select.text(4);
    record.market_latest_date = market_date;
    record.price_lag_days = warehouse::date_lag_days(record.date, market_date);
    record.stale = !record.date.empty() && !market_date.empty() &&
                   record.price_lag_days > kStalePriceLagDays;
    records.emplace(code, std::move(record));
  }
  return records;
}

std::string local_stock_name(const db::Connection& connection, std::string_view code) {
  db::Statement select = connection.prepare(kSelectNamedBars);
  select.bind_all(code, warehouse::kDefaultAdjustment);
  while (select.step()) {
    std::string name = strip_unicode_space(select.text_view(0));
    if (!name.empty()) return utf8_cut(name, warehouse::kMaxStockNameChars);
  }
  return "";
}

std::string resolved_trade_name(const db::Connection& connection, std::string_view code,
                                const Json& submitted_name) {
  std::string name = warehouse::clean_name(submitted_name, code);
  if (!warehouse::placeholder_stock_name(Json(name), code)) return name;
  std::string local = local_stock_name(connection, code);
  return local.empty() ? name : local;
}

std::map<std::string, Json> technical_risk_map(const db::Connection& connection,
                                               const std::vector<std::string>& codes) {
  std::set<std::string> unique;
  for (const std::string& code : codes) {
    if (strip_unicode_space(code).empty()) continue;
    unique.insert(warehouse::normalize_code(Json(code)));
  }
  std::map<std::string, Json> snapshots;
  for (const std::string& code : unique) {
    snapshots.emplace(code, position_technical_risk_snapshot(code, risk_bars(connection, code)));
  }
  return snapshots;
}

}  // namespace quorvane::quant::portfolio
