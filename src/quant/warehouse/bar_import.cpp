#include "quant/warehouse/bar_import.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dataset.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr const char* kBatchCalendarMode = "local_import_batch";
// Page cache of an import's connection: a batch touches every page of the date index.
constexpr int kImportPageCacheKib = 256 * 1024;

db::Connection open_for_import(const db::QuantPaths& paths) {
  db::Connection connection = db::Connection::open(paths.database);
  connection.set_page_cache_kib(kImportPageCacheKib);
  return connection;
}

using db::BackupInfo;

// Copy before mutation when the codes already have rows under the adjustment.
std::optional<BackupInfo> backup_if_stored(const db::QuantPaths& paths,
                                           const db::Connection& connection,
                                           const std::vector<Json>& codes,
                                           const std::string& adjustment,
                                           const std::string& reason) {
  if (existing_daily_bar_count(connection, codes, adjustment) == 0) {
    return std::nullopt;
  }
  return db::backup_database_before_mutation(paths.database, reason);
}

Json single_summary(const std::string& code, const std::string& name,
                    const ImportSettings& settings, const std::optional<BackupInfo>& backup,
                    const CleanBars& clean, const Json& report) {
  const bool passed = report["status"] == "passed" && clean.invalid_rows == 0;
  return Json{{"code", code},
              {"name", name},
              {"source", settings.source},
              {"adjustment", settings.adjustment},
              {"backup", db::backup_json(backup)},
              {"importedRows", clean.bars.size()},
              {"invalidRows", clean.invalid_rows},
              {"duplicateRows", clean.duplicate_rows},
              {"weekdayGapCount", report["weekdayGapCount"]},
              {"possibleMissingTradingDays", report["possibleMissingTradingDays"]},
              {"coveragePct", report["coveragePct"]},
              {"calendarMode", report["calendarMode"]},
              {"expectedTradingDays", report["expectedTradingDays"]},
              {"missingTradingDays", report["missingTradingDays"]},
              {"startDate", report["startDate"]},
              {"endDate", report["endDate"]},
              {"passed", passed}};
}

// One valid item of a batch.
struct BatchStock {
  std::string code;
  std::string name;
  CleanBars clean;
  Json report;  // graded against the batch calendar
};

struct BatchInput {
  std::vector<BatchStock> stocks;
  Json errors = Json::array();  // every error, in item order
};

BatchStock read_batch_item(const Json& item) {
  BatchStock stock;
  stock.code = normalize_code(item.contains("code") ? item["code"] : Json());
  stock.name = clean_name(item.contains("name") ? item["name"] : Json(), stock.code);
  const char* rows_key = item.contains("bars") ? "bars" : "rows";
  stock.clean = clean_daily_bar_rows(item.contains(rows_key) ? item[rows_key] : Json());
  return stock;
}

BatchInput read_batch(const Json& items) {
  BatchInput input;
  const std::size_t count = std::min(items.size(), kMaxBatchItems);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& item = items[i];
    if (!item.is_object()) {
      input.errors.push_back(Json{{"code", ""}, {"error", "invalid batch item"}});
      continue;
    }
    try {
      input.stocks.push_back(read_batch_item(item));
    } catch (const Error& error) {
      const std::string code = item.contains("code") ? text_or(item["code"], "") : "";
      input.errors.push_back(
          Json{{"code", utf8_cut(code, kMaxErrorCodeChars)}, {"error", error.what()}});
    }
  }
  return input;
}

std::vector<std::string> batch_calendar(const std::vector<BatchStock>& stocks) {
  std::vector<std::string> dates;
  std::vector<std::string> stock_dates;
  for (const BatchStock& stock : stocks) {
    stock_dates.clear();
    for (const DailyBar& bar : stock.clean.bars) {
      stock_dates.push_back(bar.date);
    }
    merge_sorted_dates(dates, stock_dates);
  }
  return dates;
}

Json batch_stock_entry(const BatchStock& stock) {
  return Json{{"code", stock.code},
              {"name", stock.name},
              {"rows", stock.clean.bars.size()},
              {"startDate", stock.clean.bars.front().date},
              {"endDate", stock.clean.bars.back().date},
              {"invalidRows", stock.clean.invalid_rows},
              {"duplicateRows", stock.clean.duplicate_rows},
              {"qualityStatus", stock.report["status"]},
              {"weekdayGapCount", stock.report["weekdayGapCount"]},
              {"possibleMissingTradingDays", stock.report["possibleMissingTradingDays"]},
              {"coveragePct", stock.report["coveragePct"]},
              {"calendarMode", kBatchCalendarMode}};
}

Json first_entries(const Json& list, std::size_t limit) {
  Json kept = Json::array();
  for (std::size_t i = 0; i < std::min(limit, list.size()); ++i) {
    kept.push_back(list[i]);
  }
  return kept;
}

Json batch_summary(const BatchInput& input, const ImportSettings& settings,
                   const std::optional<BackupInfo>& backup) {
  long long rows = 0, invalid = 0, duplicates = 0, gaps = 0, missing = 0;
  std::string start = input.stocks.front().clean.bars.front().date;
  std::string end = input.stocks.front().clean.bars.back().date;
  bool all_passed = true;
  Json entries = Json::array();
  for (const BatchStock& stock : input.stocks) {
    rows += static_cast<long long>(stock.clean.bars.size());
    invalid += stock.clean.invalid_rows;
    duplicates += stock.clean.duplicate_rows;
    gaps += stock.report["weekdayGapCount"].get<long long>();
    missing += stock.report["possibleMissingTradingDays"].get<long long>();
    start = std::min(start, stock.clean.bars.front().date);
    end = std::max(end, stock.clean.bars.back().date);
    all_passed = all_passed && stock.report["status"] == "passed";
    if (entries.size() < kMaxBatchSummaryStocks) {
      entries.push_back(batch_stock_entry(stock));
    }
  }
  return Json{{"mode", "batch"},
              {"source", settings.source},
              {"adjustment", settings.adjustment},
              {"backup", db::backup_json(backup)},
              {"importedStocks", input.stocks.size()},
              {"failedStocks", input.errors.size()},
              {"importedRows", rows},
              {"invalidRows", invalid},
              {"duplicateRows", duplicates},
              {"weekdayGapCount", gaps},
              {"possibleMissingTradingDays", missing},
              {"calendarMode", kBatchCalendarMode},
              {"startDate", start},
              {"endDate", end},
              {"stocks", std::move(entries)},
              {"errors", first_entries(input.errors, kMaxBatchErrors)},
              {"passed", input.errors.empty() && invalid == 0 && all_passed}};
}

}  // namespace

Json import_daily_bars(const db::QuantPaths& paths, const Json& code, const Json& name,
                       const Json& rows, const Json& source, const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string stock_name = clean_name(name, clean_code);
  const ImportSettings settings = normalize_import_settings(source, adjustment);
  const CleanBars clean = clean_daily_bar_rows(rows);
  const std::string imported_at = now_iso();

  const db::Connection connection = open_for_import(paths);
  const auto backup = backup_if_stored(paths, connection, {Json(clean_code)}, settings.adjustment,
                                       "import-" + clean_code + "-" + settings.adjustment);
  db::Transaction unit(connection);
  insert_daily_bars(connection, clean_code, stock_name, clean.bars, settings.source,
                    settings.adjustment, imported_at);
  const std::vector<std::string> calendar = trading_calendar(connection, settings.adjustment);
  const Json report = daily_bar_quality(clean.bars, &calendar);
  const PublishedDataset dataset = publish_dataset(
      connection, single_summary(clean_code, stock_name, settings, backup, clean, report));
  unit.commit();

  return Json{{"ok", true},
              {"code", clean_code},
              {"name", stock_name},
              {"importedRows", clean.bars.size()},
              {"invalidRows", clean.invalid_rows},
              {"duplicateRows", clean.duplicate_rows},
              {"backup", db::backup_json(backup)},
              {"quality", dataset.quality},
              {"datasetVersion", dataset.id}};
}

Json import_many_daily_bars(const db::QuantPaths& paths, const Json& items, const Json& source,
                            const Json& adjustment) {
  if (!items.is_array()) {
    throw Error("batch items must be a list");
  }
  const ImportSettings settings = normalize_import_settings(source, adjustment);
  const std::string imported_at = now_iso();
  BatchInput input = read_batch(items);
  if (input.stocks.empty()) {
    throw Error(kNoValidBatchMessage);
  }
  const std::vector<std::string> calendar = batch_calendar(input.stocks);
  std::vector<Json> codes;
  for (BatchStock& stock : input.stocks) {
    stock.report = daily_bar_quality(stock.clean.bars, &calendar);
    codes.emplace_back(stock.code);
  }

  const db::Connection connection = open_for_import(paths);
  const auto backup =
      backup_if_stored(paths, connection, codes, settings.adjustment,
                       "batch-import-" + std::to_string(input.stocks.size()) + "-" +
                           settings.adjustment);
  db::Transaction unit(connection);
  for (const BatchStock& stock : input.stocks) {
    insert_daily_bars(connection, stock.code, stock.name, stock.clean.bars, settings.source,
                      settings.adjustment, imported_at);
  }
  const PublishedDataset dataset =
      publish_dataset(connection, batch_summary(input, settings, backup));
  unit.commit();

  const Json& quality = dataset.quality;
  return Json{{"ok", true},
              {"importedStocks", quality["importedStocks"]},
              {"failedStocks", quality["failedStocks"]},
              {"importedRows", quality["importedRows"]},
              {"invalidRows", quality["invalidRows"]},
              {"duplicateRows", quality["duplicateRows"]},
              {"backup", quality["backup"]},
              {"errors", quality["errors"]},
              {"quality", quality},
              {"datasetVersion", dataset.id}};
}

Json delete_stock_bars(const db::QuantPaths& paths, const Json& code, const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string clean_adj = clean_adjustment(adjustment);

  const db::Connection connection = db::Connection::open(paths.database);
  const auto backup = backup_if_stored(paths, connection, {Json(clean_code)}, clean_adj,
                                       "delete-" + clean_code + "-" + clean_adj);
  db::Transaction unit(connection);
  connection.prepare("DELETE FROM daily_bars WHERE code = ?1 AND adjustment = ?2")
      .bind_all(clean_code, clean_adj)
      .run();
  const long long removed = connection.changes();
  const PublishedDataset dataset = publish_dataset(
      connection, Json{{"code", clean_code},
                       {"adjustment", clean_adj},
                       {"removedRows", removed},
                       {"backup", db::backup_json(backup)},
                       {"passed", removed > 0},
                       {"operation", "delete_stock_bars"}});
  unit.commit();

  return Json{{"ok", true},
              {"code", clean_code},
              {"removedRows", removed},
              {"backup", db::backup_json(backup)},
              {"datasetVersion", dataset.id}};
}

}  // namespace quorvane::quant::warehouse
