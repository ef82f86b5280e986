// BarColumns: one stock's bars under one adjustment as columns in ascending date order, a view
// over storage it keeps alive; and the one lookup that reads them for backtests, signals, scans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/day_numbers.h"
#include "quant/db/connection.h"
#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

// The stored dates' day numbers, under the names the readers of bars use.
using quorvane::date_text;
using quorvane::day_number;
using quorvane::DayNumberReader;

// into becomes the sorted union of into and more. REQUIRES: both ascending and distinct.
void merge_sorted_days(std::vector<std::int32_t>& into, std::span<const std::int32_t> more);

// A text shared by consecutive rows: it holds from row `first` until the next run starts.
struct TextRun {
  std::uint32_t first = 0;
  std::string_view text;
};

class BarColumns {
 public:
  BarColumns() = default;

  // The parts a reader fills; spans and views point into `storage` (or live as long as it).
  struct Parts {
    std::string code;
    std::string adjustment;
    std::span<const std::int32_t> days;  // strictly ascending
    std::span<const double> open, high, low, close, volume, amount, change_pct, turnover;
    std::span<const TextRun> names, sources, imported_ats;  // first run starts at row 0
    std::shared_ptr<const void> storage;
  };
  explicit BarColumns(Parts parts) : parts_(std::move(parts)) {}

  std::size_t size() const { return parts_.days.size(); }
  bool empty() const { return parts_.days.empty(); }

  const std::string& code() const { return parts_.code; }
  const std::string& adjustment() const { return parts_.adjustment; }
  std::span<const std::int32_t> days() const { return parts_.days; }
  std::span<const double> open() const { return parts_.open; }
  std::span<const double> high() const { return parts_.high; }
  std::span<const double> low() const { return parts_.low; }
  std::span<const double> close() const { return parts_.close; }
  std::span<const double> volume() const { return parts_.volume; }
  std::span<const double> amount() const { return parts_.amount; }
  std::span<const double> change_pct() const { return parts_.change_pct; }
  std::span<const double> turnover() const { return parts_.turnover; }

  // Row texts and the date text of row i. REQUIRES: i < size().
  std::string_view name(std::size_t i) const { return run_text(parts_.names, i); }
  std::string_view source(std::size_t i) const { return run_text(parts_.sources, i); }
  std::string_view imported_at(std::size_t i) const { return run_text(parts_.imported_ats, i); }
  std::string date(std::size_t i) const { return date_text(parts_.days[i]); }

  // The rows dated from first_day to last_day, both included; shares the storage.
  BarColumns slice(std::int32_t first_day, std::int32_t last_day) const;
  // slice over YYYY-MM-DD bounds as load_bars takes them ("" leaves that side open). Throws
  // Error for a bound that is not a date.
  BarColumns slice(std::string_view start_date, std::string_view end_date) const;

  // Row i as a whole stored row.
  StoredBar row(std::size_t i) const;

 private:
  std::string_view run_text(std::span<const TextRun> runs, std::size_t i) const;

  Parts parts_;
  std::size_t row_base_ = 0;  // rows dropped at the front by slice, as the runs count them
};

// Rows first.. of the columns as validated bars (quality grading reads these).
std::vector<DailyBar> daily_bars_of(const BarColumns& bars, std::size_t first = 0);

// Columns owning copies of ascending stored rows of one stock (code and adjustment of the first
// row). Throws Error when a date is not YYYY-MM-DD or the dates do not ascend.
BarColumns bar_columns_of(const std::vector<StoredBar>& rows);

// The whole stored history of one stock under one adjustment, both given clean: from the column
// store when it holds what the connection sees, else from the database.
BarColumns stock_bar_columns(const db::Connection& connection, std::string_view code,
                             std::string_view adjustment = kDefaultAdjustment);
// The same read from daily_bars alone.
BarColumns database_bar_columns(const db::Connection& connection, std::string_view code,
                                std::string_view adjustment);

}  // namespace quorvane::quant::warehouse
