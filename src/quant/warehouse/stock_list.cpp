#include "quant/warehouse/stock_list.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/warehouse_scan.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr int kPercentDecimals = 2;
constexpr const char* kEmptyMessage = "暂无本地日K，请先导入股票数据。";
constexpr const char* kPassedMessage = "本地日K质量通过基础校验，可作为回测和信号扫描基础。";
constexpr const char* kReviewMessageSuffix =
    " 只股票需要复核，优先补齐长缺口、异常OHLC或不足120根的数据。";

Json stock_row(const StockScan& stock) {
  const Coverage& coverage = stock.coverage;
  const bool warning =
      quality_warning(stock.rows, stock.bad_ohlc, stock.negative_volume, coverage);
  Json row{{"code", stock.code},
              {"name", stock.name},
              {"rows", stock.rows},
              {"startDate", stock.start_date},
              {"endDate", stock.end_date},
              {"updatedAt", stock.updated_at},
              {"source", stock.source},
              {"adjustment", stock.adjustment},
              {"badOhlcRows", stock.bad_ohlc},
              {"negativeVolumeRows", stock.negative_volume},
              {"zeroVolumeRows", stock.zero_volume},
              {"qualityStatus", warning ? "warning" : "passed"}};
  append_coverage_fields(row, coverage);
  return row;
}

long long count_of(const Json& rows, auto&& predicate) {
  return std::count_if(rows.begin(), rows.end(), predicate);
}

long long int_field(const Json& row, const char* key) {
  return static_cast<long long>(finite_number(row.value(key, Json())));
}

std::string text_field(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

Json top_issues(const Json& stock_rows) {
  Json issues = Json::array();
  for (const Json& row : stock_rows) {
    if (issues.size() >= kMaxTopIssues) {
      break;
    }
    if (row.value("qualityStatus", "") == "passed") {
      continue;
    }
    issues.push_back(Json{{"code", row.value("code", Json())},
                          {"name", row.value("name", Json())},
                          {"rows", row.value("rows", Json())},
                          {"startDate", row.value("startDate", Json())},
                          {"endDate", row.value("endDate", Json())},
                          {"weekdayGapCount", row.value("weekdayGapCount", Json())},
                          {"badOhlcRows", row.value("badOhlcRows", Json())},
                          {"negativeVolumeRows", row.value("negativeVolumeRows", Json())}});
  }
  return issues;
}

std::string health_message(long long total, long long warnings) {
  if (total == 0) {
    return kEmptyMessage;
  }
  return warnings == 0 ? kPassedMessage : std::to_string(warnings) + kReviewMessageSuffix;
}

}  // namespace

Json stock_rows(const WarehouseScan& scan, std::size_t limit) {
  Json rows = Json::array();
  const std::size_t listed = std::min(scan.stocks.size(), limit);
  for (std::size_t i = 0; i < listed; ++i) {
    rows.push_back(stock_row(scan.stocks[i]));
  }
  return rows;
}

Json list_stocks(const db::Connection& connection) {
  return stock_rows(scan_warehouse(connection));
}

Json list_all_stocks(const db::Connection& connection) {
  Json rows = stock_rows(scan_warehouse(connection), std::numeric_limits<std::size_t>::max());
  Json answer = Json::object();
  answer["ok"] = true;
  answer["count"] = rows.size();
  answer["stocks"] = std::move(rows);
  return answer;
}

Json summarize_data_health(const Json& stock_rows) {
  const auto total = static_cast<long long>(stock_rows.size());
  const long long ready =
      count_of(stock_rows, [](const Json& r) { return r.value("qualityStatus", "") == "passed"; });
  const long long warnings = total - ready;
  const long long sparse = count_of(
      stock_rows, [](const Json& r) { return int_field(r, "rows") < kSparseBelowBars; });
  const long long long_gaps = count_of(
      stock_rows, [](const Json& r) { return int_field(r, "weekdayGapCount") > 0; });
  const long long abnormal = count_of(stock_rows, [](const Json& r) {
    return int_field(r, "badOhlcRows") > 0 || int_field(r, "negativeVolumeRows") > 0;
  });
  std::string latest, oldest;
  double coverage_sum = 0.0;
  for (const Json& row : stock_rows) {
    latest = std::max(latest, text_field(row, "endDate"));
    const std::string start = text_field(row, "startDate");
    if (!start.empty() && (oldest.empty() || start < oldest)) {
      oldest = start;
    }
    coverage_sum += finite_number(row.value("coveragePct", Json()));
  }
  const double average =
      total == 0 ? 0.0 : round_half_even(coverage_sum / static_cast<double>(total), kPercentDecimals);
  const char* status = total == 0 ? "empty" : (warnings == 0 && abnormal == 0 ? "passed" : "warning");
  return Json{{"status", status},
              {"stockCount", total},
              {"readyCount", ready},
              {"warningCount", warnings},
              {"sparseCount", sparse},
              {"longGapCount", long_gaps},
              {"abnormalCount", abnormal},
              {"latestDate", latest},
              {"oldestStartDate", oldest},
              {"averageCoveragePct", average},
              {"message", health_message(total, warnings)},
              {"topIssues", top_issues(stock_rows)}};
}

Json health_document(const db::QuantPaths& paths, const Json& stock_rows,
                     const BarTotals& totals, const std::string& latest_import) {
  Json health = summarize_data_health(stock_rows);
  health["ok"] = true;
  health["dataDir"] = paths.root.string();
  health["database"] = paths.database.string();
  health["backupDir"] = paths.backups.string();
  health["bars"] = totals.rows;
  health["stocks"] = totals.stocks;
  health["readyStocks"] = health["readyCount"];
  health["reviewStocks"] = health["warningCount"];
  health["emptyStocks"] = 0;
  health["coveragePct"] = health["averageCoveragePct"];
  health["startDate"] = totals.start_date;
  health["endDate"] = totals.end_date;
  health["latestUpdatedAt"] = latest_import;
  return health;
}

Json data_health_summary(const db::Connection& connection, const db::QuantPaths& paths) {
  const WarehouseScan scan = scan_warehouse(connection);
  return health_document(paths, stock_rows(scan), scan.totals, scan.latest_import);
}

}  // namespace quorvane::quant::warehouse
