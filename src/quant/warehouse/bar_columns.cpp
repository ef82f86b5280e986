#include "quant/warehouse/bar_columns.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>

#include "common/error.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr std::size_t kNumericColumns = 8;
constexpr const char* kDamagedDateMessage =
    "stored bar dates are damaged: not YYYY-MM-DD in ascending order";
constexpr std::int32_t kFirstDay = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLastDay = std::numeric_limits<std::int32_t>::max();

// code and adjustment are not read back: the filter fixes them byte for byte.
constexpr const char* kSelectColumns =
    "SELECT date, name, open, high, low, close, volume, amount, change_pct, turnover, "
    "source, imported_at FROM daily_bars WHERE code = ?1 AND adjustment = ?2 ORDER BY date ASC";

// What the SQLite read owns; the columns view it.
struct OwnedColumns {
  std::vector<std::int32_t> days;
  std::vector<double> values;  // the eight numeric columns back to back, each days.size() long
  std::string texts;           // every run's text back to back
  std::array<std::vector<TextRun>, 3> runs;
};

// Collects the rows of one stock: numbers into scratch columns, texts into runs. The scratch is
// the thread's own, so at most one builder lives on a thread at a time.
class ColumnsBuilder {
 public:
  ColumnsBuilder() {
    days_.clear();
    for (auto& column : numbers_) column.clear();
    for (auto& runs : pending_) runs.clear();
    texts_.clear();
  }

  void add_row(std::int32_t day, const std::array<double, kNumericColumns>& numbers,
               const std::array<std::string_view, 3>& texts) {
    const auto row = static_cast<std::uint32_t>(days_.size());
    days_.push_back(day);
    for (std::size_t c = 0; c < kNumericColumns; ++c) numbers_[c].push_back(numbers[c]);
    for (std::size_t t = 0; t < texts.size(); ++t) add_text(t, row, texts[t]);
  }

  std::int32_t last_day() const { return days_.empty() ? kFirstDay : days_.back(); }

  // Exact-size owned columns; the scratch keeps its capacity for the next stock of the thread.
  BarColumns finish(std::string code, std::string adjustment) const {
    auto owned = std::make_shared<OwnedColumns>();
    const std::size_t n = days_.size();
    owned->days.assign(days_.begin(), days_.end());
    owned->values.reserve(kNumericColumns * n);
    for (const auto& column : numbers_) {
      owned->values.insert(owned->values.end(), column.begin(), column.end());
    }
    owned->texts = texts_;
    for (std::size_t t = 0; t < pending_.size(); ++t) {
      owned->runs[t].reserve(pending_[t].size());
      for (const PendingRun& run : pending_[t]) {
        owned->runs[t].push_back(
            {run.first, std::string_view(owned->texts).substr(run.offset, run.length)});
      }
    }
    BarColumns::Parts parts;
    parts.code = std::move(code);
    parts.adjustment = std::move(adjustment);
    parts.days = owned->days;
    const std::span<const double> values = owned->values;
    std::array<std::span<const double>*, kNumericColumns> targets = {
        &parts.open,   &parts.high,       &parts.low,     &parts.close,
        &parts.volume, &parts.amount, &parts.change_pct, &parts.turnover};
    for (std::size_t c = 0; c < kNumericColumns; ++c) *targets[c] = values.subspan(c * n, n);
    parts.names = owned->runs[0];
    parts.sources = owned->runs[1];
    parts.imported_ats = owned->runs[2];
    parts.storage = std::move(owned);
    return BarColumns(std::move(parts));
  }

 private:
  struct PendingRun {
    std::uint32_t first;
    std::size_t offset;
    std::size_t length;
  };

  void add_text(std::size_t t, std::uint32_t row, std::string_view text) {
    std::vector<PendingRun>& runs = pending_[t];
    if (!runs.empty() &&
        std::string_view(texts_).substr(runs.back().offset, runs.back().length) == text) {
      return;
    }
    runs.push_back({row, texts_.size(), text.size()});
    texts_.append(text);
  }

  // One set per thread, so that its capacity serves every stock read there.
  static thread_local std::vector<std::int32_t> days_;
  static thread_local std::array<std::vector<double>, kNumericColumns> numbers_;
  static thread_local std::array<std::vector<PendingRun>, 3> pending_;
  static thread_local std::string texts_;
};

thread_local std::vector<std::int32_t> ColumnsBuilder::days_;
thread_local std::array<std::vector<double>, kNumericColumns> ColumnsBuilder::numbers_;
thread_local std::array<std::vector<ColumnsBuilder::PendingRun>, 3> ColumnsBuilder::pending_;
thread_local std::string ColumnsBuilder::texts_;

// The day of a stored date that must follow previous_day. A damaged row is reported, never
// skipped or guessed at.
std::int32_t next_stored_day(std::string_view date, std::int32_t previous_day) {
  const std::optional<std::int32_t> day = day_number(date);
  if (!day || *day <= previous_day) throw Error(ErrorKind::kCorruption, kDamagedDateMessage);
  return *day;
}

std::int32_t bound_day(std::string_view date, std::int32_t open_end) {
  if (date.empty()) return open_end;
  return *day_number(normalize_date(std::string(date)));
}

}  // namespace

void merge_sorted_days(std::vector<std::int32_t>& into, std::span<const std::int32_t> more) {
  if (std::includes(into.begin(), into.end(), more.begin(), more.end())) return;
  std::vector<std::int32_t> merged;
  merged.reserve(into.size() + more.size());
  std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
  into = std::move(merged);
}

BarColumns BarColumns::slice(std::int32_t first_day, std::int32_t last_day) const {
  const auto begin = std::lower_bound(parts_.days.begin(), parts_.days.end(), first_day);
  const auto end = std::upper_bound(begin, parts_.days.end(), last_day);
  const auto first = static_cast<std::size_t>(begin - parts_.days.begin());
  const auto count = static_cast<std::size_t>(end - begin);
  BarColumns sliced = *this;
  Parts& p = sliced.parts_;
  p.days = p.days.subspan(first, count);
  for (auto* column : {&p.open, &p.high, &p.low, &p.close, &p.volume, &p.amount,
                       &p.change_pct, &p.turnover}) {
    *column = column->subspan(first, count);
  }
  sliced.row_base_ = row_base_ + first;
  return sliced;
}

BarColumns BarColumns::slice(std::string_view start_date, std::string_view end_date) const {
  return slice(bound_day(start_date, kFirstDay), bound_day(end_date, kLastDay));
}

std::string_view BarColumns::run_text(std::span<const TextRun> runs, std::size_t i) const {
  const auto row = static_cast<std::uint32_t>(row_base_ + i);
  const auto starts_after = [](std::uint32_t r, const TextRun& run) { return r < run.first; };
  const auto after = std::upper_bound(runs.begin(), runs.end(), row, starts_after);
  return after == runs.begin() ? std::string_view() : std::prev(after)->text;
}

StoredBar BarColumns::row(std::size_t i) const {
  StoredBar bar;
  bar.date = date(i);
  bar.open = parts_.open[i];
  bar.high = parts_.high[i];
  bar.low = parts_.low[i];
  bar.close = parts_.close[i];
  bar.volume = parts_.volume[i];
  bar.amount = parts_.amount[i];
  bar.change_pct = parts_.change_pct[i];
  bar.turnover = parts_.turnover[i];
  bar.code = parts_.code;
  bar.name = name(i);
  bar.source = source(i);
  bar.adjustment = parts_.adjustment;
  bar.imported_at = imported_at(i);
  return bar;
}

std::vector<DailyBar> daily_bars_of(const BarColumns& bars, std::size_t first) {
  std::vector<DailyBar> rows;
  rows.reserve(bars.size() - std::min(first, bars.size()));
  for (std::size_t i = first; i < bars.size(); ++i) {
    rows.push_back(DailyBar{bars.date(i), bars.open()[i], bars.high()[i], bars.low()[i],
                            bars.close()[i], bars.volume()[i], bars.amount()[i],
                            bars.change_pct()[i], bars.turnover()[i]});
  }
  return rows;
}

BarColumns bar_columns_of(const std::vector<StoredBar>& rows) {
  ColumnsBuilder builder;
  for (const StoredBar& bar : rows) {
    builder.add_row(next_stored_day(bar.date, builder.last_day()),
                    {bar.open, bar.high, bar.low, bar.close, bar.volume, bar.amount,
                     bar.change_pct, bar.turnover},
                    {bar.name, bar.source, bar.imported_at});
  }
  return rows.empty() ? builder.finish("", "")
                      : builder.finish(rows.front().code, rows.front().adjustment);
}

BarColumns database_bar_columns(const db::Connection& connection, std::string_view code,
                                std::string_view adjustment) {
  db::Statement select = connection.prepare(kSelectColumns);
  select.bind(1, code).bind(2, adjustment);
  ColumnsBuilder builder;
  while (select.step()) {
    builder.add_row(next_stored_day(select.text_view(0), builder.last_day()),
                    {select.real(2), select.real(3), select.real(4), select.real(5),
                     select.real(6), select.real(7), select.real(8), select.real(9)},
                    {select.text_view(1), select.text_view(10), select.text_view(11)});
  }
  return builder.finish(std::string(code), std::string(adjustment));
}

}  // namespace quorvane::quant::warehouse
