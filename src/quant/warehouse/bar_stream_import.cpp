#include "quant/warehouse/bar_stream_import.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/time.h"
#include "quant/db/transaction.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/stock_summary.h"

namespace quorvane::quant::warehouse {

namespace {

constexpr const char* kStoredNameSql = "SELECT name FROM stock_summary WHERE code = ?1";
constexpr const char* kLastDateSql =
    "SELECT date FROM daily_bars WHERE code = ?1 AND adjustment = ?2 ORDER BY date DESC LIMIT 1";

struct SummaryTotals {
  long long rows = 0, invalid = 0, duplicates = 0, gaps = 0, missing = 0;
  std::string start, end;
  bool all_passed = true;

  void add(const StreamWrite& write, const Json& report) {
    rows += write.imported_rows;
    invalid += write.invalid_rows;
    duplicates += write.duplicate_rows;
    gaps += report["weekdayGapCount"].get<long long>();
    missing += report["possibleMissingTradingDays"].get<long long>();
    start = start.empty() ? write.start_date : std::min(start, write.start_date);
    end = std::max(end, write.end_date);
    all_passed = all_passed && report["status"] == "passed";
  }
};

}  // namespace

BarStreamImport::BarStreamImport(db::Connection connection, db::QuantPaths paths,
                                 std::vector<std::string> codes, const Json& source,
                                 const Json& adjustment)
    : connection_(std::move(connection)), paths_(std::move(paths)), codes_(std::move(codes)),
      imported_at_(now_iso()) {
  const ImportSettings settings = normalize_import_settings(source, adjustment);
  source_ = settings.source;
  adjustment_ = settings.adjustment;
}

std::string BarStreamImport::last_stored_date(const std::string& code) const {
  db::Statement last = connection_.prepare(kLastDateSql);
  last.bind_all(code, adjustment_);
  return last.step() ? last.text(0) : std::string();
}

std::string BarStreamImport::stored_name(const std::string& code) const {
  db::Statement name = connection_.prepare(kStoredNameSql);
  name.bind_all(code);
  return name.step() ? name.text(0) : code;
}

void BarStreamImport::backup_before_first_write() {
  if (first_write_done_) return;
  first_write_done_ = true;
  StoredRowsCheck stored(connection_, adjustment_);
  for (const std::string& code : codes_) {
    stored.before_writing(code);
    if (stored.found()) break;
  }
  if (stored.found()) {
    backup_ = db::backup_database_before_mutation(
        paths_.database,
        "stream-import-" + std::to_string(codes_.size()) + "-" + adjustment_);
  }
}

StreamWrite BarStreamImport::write(const std::string& code, const std::string& name,
                                   const std::vector<DailyBar>& bars, const std::string& source) {
  const CleanBars clean = clean_daily_bars(bars);  // throws when none survives
  backup_before_first_write();
  StreamWrite done{name.empty() ? stored_name(code) : clean_name(Json(name), code),
                   static_cast<long long>(clean.bars.size()), clean.invalid_rows,
                   clean.duplicate_rows, clean.bars.front().date, clean.bars.back().date};
  const std::string label = normalize_import_settings(Json(source), Json(adjustment_)).source;
  db::Transaction unit(connection_);
  BarWriter writer(connection_, clean.bars.size(), label, adjustment_, imported_at_);
  StockSummaryKeeper summary(connection_, label, adjustment_, imported_at_);
  summary.before_writing(code, done.name, clean.bars);
  writer.insert(code, done.name, clean.bars);
  writer.finish();
  summary.finish();
  unit.commit();
  written_.push_back({code, done});
  return done;
}

void BarStreamImport::record_error(const std::string& code, const std::string& error) {
  errors_.push_back(Json{{"code", code}, {"error", error}});
}

Json BarStreamImport::graded_summary(bool cancelled) const {
  const std::vector<std::string> calendar = database_trading_calendar(connection_, adjustment_);
  SummaryTotals totals;
  Json entries = Json::array();
  for (const Written& stock : written_) {
    const std::vector<StoredBar> bars = load_bars(connection_, Json(stock.code),
                                                  stock.write.start_date, stock.write.end_date,
                                                  Json(adjustment_));
    const Json report = daily_bar_quality(bars, &calendar);
    totals.add(stock.write, report);
    if (entries.size() < kMaxBatchSummaryStocks) {
      entries.push_back(import_stock_entry(stock.code, stock.write.name, stock.write.imported_rows,
                                           stock.write.start_date, stock.write.end_date,
                                           stock.write.invalid_rows, stock.write.duplicate_rows,
                                           report, kStreamCalendarMode));
    }
  }
  Json errors = Json::array();
  for (std::size_t i = 0; i < std::min(kMaxBatchErrors, errors_.size()); ++i) {
    errors.push_back(errors_[i]);
  }
  return Json{{"mode", "stream"},
              {"source", source_},
              {"adjustment", adjustment_},
              {"backup", db::backup_json(backup_)},
              {"importedStocks", written_.size()},
              {"failedStocks", errors_.size()},
              {"importedRows", totals.rows},
              {"invalidRows", totals.invalid},
              {"duplicateRows", totals.duplicates},
              {"weekdayGapCount", totals.gaps},
              {"possibleMissingTradingDays", totals.missing},
              {"calendarMode", kStreamCalendarMode},
              {"startDate", totals.start},
              {"endDate", totals.end},
              {"stocks", std::move(entries)},
              {"errors", std::move(errors)},
              {"cancelled", cancelled},
              {"passed", !cancelled && errors_.empty() && totals.invalid == 0 && totals.all_passed}};
}

std::optional<PublishedDataset> BarStreamImport::finish(bool cancelled) {
  if (written_.empty()) return std::nullopt;
  db::Transaction unit(connection_);
  PublishedDataset dataset = publish_dataset(connection_, graded_summary(cancelled));
  unit.commit();
  return dataset;
}

}  // namespace quorvane::quant::warehouse
