#include "quant/backtest/stored_runs.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/backtest/backtest_run_store.h"

namespace quorvane::quant::backtest {
namespace {

constexpr const char* kRunNotFound = "backtest run not found";
constexpr const char* kRunDamaged = "stored backtest run is damaged";
constexpr const char* kMarketCode = "MARKET";

// Copied from the stored document into each summary, in this order.
constexpr std::array<const char*, 5> kIdentityKeys = {"strategyId", "strategyName", "name",
                                                      "symbolCount", "finalEquity"};
constexpr std::array<const char*, 8> kFigureKeys = {
    "totalReturnPct", "annualizedReturnPct", "maxDrawdownPct", "sharpe",
    "winRatePct",     "tradeCount",          "benchmarkReturnPct", "excessReturnPct"};

std::optional<Json> parsed_document(const std::string& text) {
  try {
    Json document = parse_json(text);
    if (document.is_object()) return document;
  } catch (const Error&) {
  }
  return std::nullopt;
}

Json summary_of(const BacktestRunRow& row) {
  const Json document = parsed_document(row.result_json).value_or(Json::object());
  Json summary = Json::object();
  summary["runId"] = row.id;
  summary["scope"] = row.code == kMarketCode ? "market" : "stock";
  summary["code"] = row.code;
  summary["strategyVersionId"] = row.strategy_version_id;
  summary["datasetVersion"] = row.dataset_version;
  summary["startDate"] = row.start_date;
  summary["endDate"] = row.end_date;
  summary["initialCash"] = row.initial_cash;
  summary["createdAt"] = row.created_at;
  for (const char* key : kIdentityKeys) summary[key] = member_or_null(document, key);
  for (const char* key : kFigureKeys) summary[key] = member_or_null(document, key);
  return summary;
}

long long whole_or(const Json& value, long long fallback) {
  return whole_number(finite_number(value, static_cast<double>(fallback)));
}

}  // namespace

Json stored_run_listing(const db::Connection& connection, const Json& offset, const Json& limit) {
  const long long skipped = std::max(whole_or(offset, 0), 0LL);
  const long long wanted = std::clamp(whole_or(limit, kDefaultListedRuns), 1LL, kMaxListedRuns);
  Json runs = Json::array();
  for (const BacktestRunRow& row : newest_backtest_runs(connection, skipped, wanted)) {
    runs.push_back(summary_of(row));
  }
  Json answer = Json::object();
  answer["ok"] = true;
  answer["total"] = count_backtest_runs(connection);
  answer["offset"] = skipped;
  answer["limit"] = wanted;
  answer["count"] = runs.size();
  answer["runs"] = std::move(runs);
  return answer;
}

Json stored_run_document(const db::Connection& connection, std::string_view run_id) {
  const std::optional<BacktestRunRow> row = find_backtest_run(connection, run_id);
  if (!row) throw Error(ErrorKind::kNotFound, kRunNotFound);
  std::optional<Json> document = parsed_document(row->result_json);
  if (!document) throw Error(ErrorKind::kCorruption, kRunDamaged);
  // A single-stock run is stored before its id is added; a market run with it.
  if (!document->contains("runId")) (*document)["runId"] = row->id;
  return *std::move(document);
}

Json delete_stored_run(const db::Connection& connection, std::string_view run_id) {
  if (!delete_backtest_run(connection, run_id)) throw Error(ErrorKind::kNotFound, kRunNotFound);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["runId"] = std::string(run_id);
  return answer;
}

}  // namespace quorvane::quant::backtest
