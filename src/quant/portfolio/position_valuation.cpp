#include "quant/portfolio/position_valuation.h"

#include <algorithm>

#include "common/numbers.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::portfolio {
namespace {

constexpr const char* kLocalPriceSource = "local_daily_bars_qfq";
constexpr const char* kMissingPriceSource = "missing_local_daily_bars";
constexpr const char* kLocalPriceLabel = "本地日K收盘";
constexpr const char* kMissingPriceLabel = "缺少本地日K";
constexpr const char* kLocalNameSource = "local_daily_bars";
constexpr const char* kManualNameSource = "manual";

bool usable(const LatestPriceRecord* record) {
  return record != nullptr && record->close > 0 && !record->date.empty();
}

Json missing_audit() {
  Json audit = Json::object();
  audit["lastPrice"] = nullptr;
  audit["priceDate"] = "";
  audit["priceSource"] = kMissingPriceSource;
  audit["priceSourceLabel"] = kMissingPriceLabel;
  audit["priceStatus"] = "missing";
  audit["priceReliable"] = false;
  audit["priceVerified"] = false;
  audit["priceStale"] = false;
  audit["priceLagDays"] = 0;
  audit["priceReferenceDate"] = "";
  audit["priceImportedAt"] = "";
  audit["priceAdjustment"] = warehouse::kDefaultAdjustment;
  audit["dataName"] = "";
  audit["dataSource"] = "";
  return audit;
}

Json rounded_or_null(std::optional<double> value, int decimals) {
  return value ? Json(round_half_even(*value, decimals)) : Json(nullptr);
}

}  // namespace

Json position_price_audit(const LatestPriceRecord* record) {
  if (!usable(record)) return missing_audit();
  Json audit = Json::object();
  audit["lastPrice"] = record->close;
  audit["priceDate"] = record->date;
  audit["priceSource"] = kLocalPriceSource;
  audit["priceSourceLabel"] = record->source.empty()
                                  ? std::string(kLocalPriceLabel)
                                  : std::string(kLocalPriceLabel) + " · " + record->source;
  audit["priceStatus"] = record->price_status();
  audit["priceReliable"] = true;
  audit["priceVerified"] = !record->stale;
  audit["priceStale"] = record->stale;
  audit["priceLagDays"] = record->price_lag_days;
  audit["priceReferenceDate"] = record->market_latest_date;
  audit["priceImportedAt"] = record->imported_at;
  audit["priceAdjustment"] = warehouse::kDefaultAdjustment;
  audit["dataName"] = record->name;
  audit["dataSource"] = record->source;
  return audit;
}

const char* Valuation::status() const {
  if (position_count > 0 && priced_count == 0) return "missing";
  if (missing_count > 0) return "partial";
  if (stale_count > 0) return "stale";
  return "verified";
}

bool Valuation::complete() const {
  return position_count > 0 && missing_count == 0 && stale_count == 0;
}

void Valuation::write_totals(Json& view, std::optional<double> cash) const {
  view["marketValue"] = round_half_even(market_value, 2);
  view["totalEquity"] = round_half_even(cash.value_or(0.0) + market_value, 2);
  view["positionCost"] = round_half_even(position_cost, 2);
  view["unpricedCost"] = round_half_even(std::max(0.0, unpriced_cost), 2);
  view["unrealizedPnl"] = priced_count > 0
                              ? Json(round_half_even(market_value - priced_cost, 2))
                              : Json(nullptr);
  view["pricedPositionCount"] = priced_count;
  view["priceMissingCount"] = missing_count;
  view["priceStaleCount"] = stale_count;
  view["valuationStatus"] = status();
  view["valuationComplete"] = complete();
}

Valuation value_positions(const db::Connection& connection,
                          const std::vector<HeldPosition>& positions) {
  std::vector<std::string> codes;
  for (const HeldPosition& position : positions) codes.push_back(position.code);
  const auto prices = latest_price_map(connection, codes);
  const auto risks = technical_risk_map(connection, codes);

  Valuation valuation;
  valuation.position_count = positions.size();
  for (const HeldPosition& position : positions) {
    const auto price = prices.find(position.code);
    const LatestPriceRecord* record = price == prices.end() ? nullptr : &price->second;
    Json audit = position_price_audit(record);
    const bool priced = usable(record);
    const double quantity = static_cast<double>(position.quantity);
    const double cost_basis = quantity * position.avg_cost;
    std::optional<double> market_value, pnl, pnl_pct;
    valuation.position_cost += cost_basis;
    if (priced) {
      market_value = quantity * record->close;
      pnl = *market_value - cost_basis;
      pnl_pct = cost_basis != 0 ? *pnl / cost_basis * 100.0 : 0.0;
      valuation.market_value += *market_value;
      valuation.priced_cost += cost_basis;
      ++valuation.priced_count;
      if (record->stale) ++valuation.stale_count;
    } else {
      valuation.unpriced_cost += cost_basis;
      ++valuation.missing_count;
    }

    const std::string& data_name = audit["dataName"].get_ref<const std::string&>();
    Json view = Json::object();
    view["code"] = position.code;
    view["name"] = !data_name.empty()       ? data_name
                   : !position.name.empty() ? position.name
                                            : position.code;
    view["recordedName"] = position.name;
    view["nameSource"] = data_name.empty() ? kManualNameSource : kLocalNameSource;
    view["quantity"] = position.quantity;
    view["avgCost"] = round_half_even(position.avg_cost, 4);
    view["lastPrice"] = rounded_or_null(priced ? std::optional(record->close) : std::nullopt, 4);
    view["marketValue"] = rounded_or_null(market_value, 2);
    view["unrealizedPnl"] = rounded_or_null(pnl, 2);
    view["unrealizedPnlPct"] = rounded_or_null(pnl_pct, 2);
    const auto risk = risks.find(position.code);
    view["technicalRisk"] = risk == risks.end() ? Json::object() : risk->second;
    for (auto it = std::next(audit.begin()); it != audit.end(); ++it) view[it.key()] = *it;
    valuation.positions.push_back(std::move(view));
  }
  return valuation;
}

}  // namespace quorvane::quant::portfolio
