/*
 * Writes cleaned daily bars for one stock or many, or deletes one stock's bars, and publishes a
 * dataset version describing the result. Input is normalised first; then bar rows, stock summary
 * and dataset version go through one transaction on the caller's connection, so they become
 * visible together at the commit or not at all. The three batch entry points differ just in how
 * they wrap their input as BatchItems, and share import_batch. The copy before mutation must be
 * taken before the commit, because it holds the last committed state.
 */
#include "quant/warehouse/bar_import.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/stage_progress.h"
#include "common/time.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"
#include "quant/db/bar_change_log.h"
#include "quant/db/stock_summary_table.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/batch_items.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dataset.h"
#include "quant/warehouse/stock_summary.h"

namespace quorvane::quant::warehouse {
namespace {

// Batch summaries and their stock entries carry this fixed mode, while a single import passes on
// the calendarMode of its own quality report.
constexpr const char* kBatchCalendarMode = "local_import_batch";

// Called by the single and the batch import before they open their transaction; the deletion
// leaves the page cache as it is.
void prepare_for_import(const db::Connection& connection) {
  connection.set_page_cache_kib(kImportPageCacheKib);
}

using db::BackupInfo;

// Copy before mutation when the stock already has rows under the adjustment.
std::optional<BackupInfo> backup_if_stored(const db::QuantPaths& paths,
                                           const db::Connection& connection,
                                           const std::string& code, const std::string& adjustment,
                                           const std::string& reason) {
  // Asks about this one stock under this one adjustment, so a first import under "qfq" takes no
  // copy even when the stock has "hfq" rows. Callers run this before opening their transaction.
  StoredRowsCheck stored(connection, adjustment);
  stored.before_writing(code);
  if (!stored.found()) {
    return std::nullopt;
  }
  return db::backup_database_before_mutation(paths.database, reason);
}

// Builds the quality record published for a single import. An invalid row fails it even when the
// report passed: 250 good bars and 1 refused row give importedRows 250, invalidRows 1 and passed
// false. Duplicate rows are counted but do not by themselves change passed.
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

// Needs at least one clean bar, since front() and back() are read unchecked. They are the start
// and end dates as long as the bars are in ascending date order.
Json batch_stock_entry(const BatchStock& stock) {
  return import_stock_entry(stock.code, stock.name,
                            static_cast<long long>(stock.clean.bars.size()),
                            stock.clean.bars.front().date, stock.clean.bars.back().date,
                            stock.clean.invalid_rows, stock.clean.duplicate_rows, stock.report,
                            kBatchCalendarMode);
}

// Shortens the list but not the count reported beside it: with 55 errors and a limit of 40,
// "errors" holds the first 40 while failedStocks still says 55.
Json first_entries(const Json& list, std::size_t limit) {
  Json kept = Json::array();
  for (std::size_t i = 0; i < std::min(limit, list.size()); ++i) {
    kept.push_back(list[i]);
  }
  return kept;
}

// Adds up the stocks that were written into one record for the dataset version. input.stocks must
// not be empty, because the date range starts from its first element; import_batch throws before
// calling this when no stock is valid.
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
    // Dates are compared as text, which follows the calendar for year-first, zero-padded dates:
    // "2023-12-29" sorts before "2024-01-02". The batch range therefore runs from the earliest
    // start to the latest end over all stocks.
    start = std::min(start, stock.clean.bars.front().date);
    end = std::max(end, stock.clean.bars.back().date);
    all_passed = all_passed && stock.report["status"] == "passed";
    // Caps the listed entries, not the totals. With 100 stocks, "stocks" lists the first 80, but
    // rows, gaps, dates and all_passed above cover all 100, so a failing 81st stock still makes
    // passed false.
    if (entries.size() < kMaxBatchSummaryStocks) {
      entries.push_back(batch_stock_entry(stock));
    }
  }
  // A single failed item or invalid row makes passed false, although the valid stocks are stored
  // all the same.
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

// Takes the figures from the published quality record instead of counting again, so the answer and
// the stored version cannot disagree. The error list is therefore the shortened one.
Json batch_answer(const PublishedDataset& dataset) {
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

// One unit of work: each stock is written as soon as the helper has it clean. The copy before
// mutation is taken at the end, when the valid stocks are known; it reads the database as last
// committed, which is still the state before this unit.
Json import_batch(const db::Connection& connection, const db::QuantPaths& paths,
                  BatchItems items, const Json& source,
                  const Json& adjustment, const RunControl& control) {
  const ImportSettings settings = normalize_import_settings(source, adjustment);
  // Taken once, so the rows and summaries of the whole batch carry the same import time.
  const std::string imported_at = now_iso();
  StageProgress progress(control, "stocks", items.count);
  // Moves out items.next alone; items.estimated_rows is still read below.
  BatchReader reader(std::move(items.next));

  prepare_for_import(connection);
  db::Transaction unit(connection);
  BarWriter writer(connection, items.estimated_rows, settings.source, settings.adjustment,
                   imported_at);
  StoredRowsCheck stored(connection, settings.adjustment);
  StockSummaryKeeper summary(connection, settings.source, settings.adjustment, imported_at);
  while (const BatchStock* stock = reader.next_stock()) {
    progress.check();  // the unit rolls back
    // Must come before the insert: afterwards this stock's new rows could be mistaken for rows
    // stored earlier, and a copy would be taken for a first import.
    stored.before_writing(stock->code);
    summary.before_writing(stock->code, stock->name, stock->clean.bars);
    writer.insert(stock->code, stock->name, stock->clean.bars);
    // Advances after the insert, so progress counts stocks written, not stocks read.
    progress.advance();
  }
  // Taken once the loop has drained the reader: it holds the stocks that were written, with their
  // bars and reports, and the errors of the items that were refused.
  const BatchInput input = reader.take();
  if (input.stocks.empty()) {
    throw Error(kNoValidBatchMessage);  // the unit rolls back
  }
  writer.finish();
  summary.finish();
  progress.finish();
  // Last point at which a cancellation takes effect. The control is not handed on to the copy, the
  // publishing or the commit, so these run through once started.
  progress.check();
  std::optional<BackupInfo> backup;
  // One stored stock among those written is enough for a copy of the database. The count in the
  // reason leaves out failed items: 12 valid and 3 failed under "qfq" give "batch-import-12-qfq".
  if (stored.found()) {
    backup = db::backup_database_before_mutation(
        paths.database,
        "batch-import-" + std::to_string(input.stocks.size()) + "-" + settings.adjustment);
  }
  // Published inside the transaction, so no dataset version can exist without its rows, nor the
  // rows without their version.
  const PublishedDataset dataset =
      publish_dataset(connection, batch_summary(input, settings, backup));
  unit.commit();
  return batch_answer(dataset);
}

}  // namespace

// The calendar mode comes from the caller and not from the report, so a batch can label its
// entries with its own mode.
Json import_stock_entry(const std::string& code, const std::string& name, long long rows,
                        const std::string& start_date, const std::string& end_date,
                        long long invalid_rows, long long duplicate_rows, const Json& report,
                        const char* calendar_mode) {
  return Json{{"code", code},
              {"name", name},
              {"rows", rows},
              {"startDate", start_date},
              {"endDate", end_date},
              {"invalidRows", invalid_rows},
              {"duplicateRows", duplicate_rows},
              {"qualityStatus", report["status"]},
              {"weekdayGapCount", report["weekdayGapCount"]},
              {"possibleMissingTradingDays", report["possibleMissingTradingDays"]},
              {"coveragePct", report["coveragePct"]},
              {"calendarMode", calendar_mode}};
}

// Code, name, settings and rows are all cleaned before the database is touched, so input refused
// there leaves neither a copy nor a transaction behind. There is no RunControl here, hence no
// cancellation part way.
Json import_daily_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& code, const Json& name,
                       const Json& rows, const Json& source, const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string stock_name = clean_name(name, clean_code);
  const ImportSettings settings = normalize_import_settings(source, adjustment);
  const CleanBars clean = clean_daily_bar_rows(rows);
  const std::string imported_at = now_iso();

  prepare_for_import(connection);
  // Taken before the transaction opens, while the stock's earlier rows are still in place.
  const auto backup = backup_if_stored(paths, connection, clean_code, settings.adjustment,
                                       "import-" + clean_code + "-" + settings.adjustment);
  db::Transaction unit(connection);
  BarWriter writer(connection, clean.bars.size(), settings.source, settings.adjustment,
                   imported_at);
  StockSummaryKeeper summary(connection, settings.source, settings.adjustment, imported_at);
  summary.before_writing(clean_code, stock_name, clean.bars);
  writer.insert(clean_code, stock_name, clean.bars);
  writer.finish();
  summary.finish();
  // Read after the writes and on the same connection, so the calendar's queries see the imported
  // rows although they are not committed yet. Moving this above the insert could change which days
  // count as missing.
  const std::vector<std::string> calendar = database_trading_calendar(connection, settings.adjustment);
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

// Refuses anything but a list before a transaction is opened.
Json import_many_daily_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& items, const Json& source,
                            const Json& adjustment, const RunControl& control) {
  if (!items.is_array()) {
    throw Error("batch items must be a list");
  }
  return import_batch(connection, paths, BatchItems::of_list(items), source, adjustment, control);
}

// The text is parsed while stocks are being written, so a parse error can surface after some
// inserts; leaving import_batch by the exception undoes them.
Json import_many_daily_bars_text(const db::Connection& connection, const db::QuantPaths& paths,
                  std::string_view list_text,
                                 const Json& source, const Json& adjustment,
                                 const RunControl& control) {
  return import_batch(connection, paths, BatchItems::of_text(list_text), source, adjustment,
                      control);
}

// The import finishes before this returns, so stocks has to live no longer than the call.
Json import_many_stock_bars(const db::Connection& connection, const db::QuantPaths& paths,
                            const std::vector<StockBars>& stocks, const Json& source,
                            const Json& adjustment, const RunControl& control) {
  return import_batch(connection, paths, BatchItems::of_stocks(stocks), source, adjustment,
                      control);
}

// Deleting a stock with no rows under the adjustment is not an error: no copy is taken,
// removedRows is 0, and a dataset version is still published, with passed false. The answer says
// ok true in both cases.
Json delete_stock_bars(const db::Connection& connection, const db::QuantPaths& paths,
                  const Json& code, const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string clean_adj = clean_adjustment(adjustment);

  const auto backup = backup_if_stored(paths, connection, clean_code, clean_adj,
                                       "delete-" + clean_code + "-" + clean_adj);
  db::Transaction unit(connection);
  // Limited to one adjustment; the stock's rows under other adjustments stay.
  connection.prepare("DELETE FROM daily_bars WHERE code = ?1 AND adjustment = ?2")
      .bind_all(clean_code, clean_adj)
      .run();
  // Read directly after the DELETE, because the count belongs to the latest change on the
  // connection and the statements below may replace it.
  const long long removed = connection.changes();
  // Runs after the deletion so that the summary is rebuilt from the remaining rows, and before the
  // commit so that no reader sees the old summary beside the new rows.
  db::StockSummaryRefresh(connection).refresh(clean_code);
  db::BarChangeLog(connection).record(clean_code);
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
