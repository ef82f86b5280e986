#include "quant/warehouse/batch_items.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/batch_text.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

const Json& submitted_rows(const Json& item) {
  return member_or_null(item, item.contains("bars") ? "bars" : "rows");
}

Json item_error(const std::string& code, const char* message) {
  return Json{{"code", utf8_cut(code, kMaxErrorCodeChars)}, {"error", message}};
}

// One item from its code, name and the cleaning of its rows (clean_rows() may throw).
template <typename CleanRows>
void read_item(const Json& code, const Json& name, CleanRows&& clean_rows, BatchInput& into) {
  try {
    BatchStock stock;
    stock.code = normalize_code(code);
    stock.name = clean_name(name, stock.code);
    stock.clean = clean_rows();
    into.stocks.push_back(std::move(stock));
  } catch (const Error& error) {
    into.errors.push_back(item_error(text_or(code, ""), error.what()));
  }
}

void read_json_item(const Json& item, BatchInput& into) {
  if (!item.is_object()) {
    into.errors.push_back(Json{{"code", ""}, {"error", "invalid batch item"}});
    return;
  }
  read_item(member_or_null(item, "code"), member_or_null(item, "name"),
            [&] { return clean_daily_bar_rows(submitted_rows(item)); }, into);
}

void read_plain_item(PlainBatchItem& item, BatchInput& into) {
  read_item(item.code, item.name, [&] {
    if (!item.rows) throw Error("bars must be a list");
    return item.rows->finish();
  }, into);
}

void read_stock_bars(const StockBars& item, BatchInput& into) {
  try {
    BatchStock stock;
    stock.code = normalize_code(Json(item.code));
    stock.name = clean_name(Json(item.name), stock.code);
    stock.clean = clean_daily_bars(item.bars);
    into.stocks.push_back(std::move(stock));
  } catch (const Error& error) {
    into.errors.push_back(item_error(item.code, error.what()));
  }
}

// Items from a source of `const Json*` (nullptr after the last).
template <typename Source>
NextBatchItem json_items(Source next_json) {
  return [next_json = std::move(next_json)](bool keep, BatchInput& into) mutable {
    const Json* item = next_json();
    if (item == nullptr) return false;
    if (keep) read_json_item(*item, into);
    return true;
  };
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

void grade_batch(std::vector<BatchStock>& stocks) {
  const std::vector<std::string> calendar = batch_calendar(stocks);
  for (BatchStock& stock : stocks) {
    stock.report = daily_bar_quality(stock.clean.bars, &calendar);
  }
}

}  // namespace

BatchItems BatchItems::of_list(const Json& items) {
  std::size_t rows = 0;
  for (std::size_t i = 0; i < std::min(items.size(), kMaxBatchItems); ++i) {
    if (items[i].is_object()) {
      const Json& submitted = submitted_rows(items[i]);
      rows += submitted.is_array() ? submitted.size() : 0;
    }
  }
  auto next = [&items, index = std::size_t{0}]() mutable -> const Json* {
    return index < items.size() ? &items[index++] : nullptr;
  };
  return {json_items(next), rows, std::min(items.size(), kMaxBatchItems)};
}

BatchItems BatchItems::of_text(std::string_view text) {
  // Every bar is an object: counting opening braces bounds the rows without parsing.
  const auto braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
  auto reader = std::make_shared<BatchTextReader>(text);
  auto next = [reader, plain = PlainBatchItem()](bool keep, BatchInput& into) mutable {
    const Json* element = nullptr;
    if (!reader->next(keep, plain, element)) return false;
    if (!keep) return true;
    if (element != nullptr) {
      read_json_item(*element, into);
    } else {
      read_plain_item(plain, into);
    }
    return true;
  };
  return {std::move(next), braces, 0};
}

BatchItems BatchItems::of_stocks(const std::vector<StockBars>& stocks) {
  std::size_t rows = 0;
  for (std::size_t i = 0; i < std::min(stocks.size(), kMaxBatchItems); ++i) {
    rows += stocks[i].bars.size();
  }
  auto next = [&stocks, index = std::size_t{0}](bool keep, BatchInput& into) mutable {
    if (index == stocks.size()) return false;
    if (keep) read_stock_bars(stocks[index], into);
    ++index;
    return true;
  };
  return {next, rows, std::min(stocks.size(), kMaxBatchItems)};
}

BatchReader::BatchReader(NextBatchItem next_item) : next_item_(std::move(next_item)) {
  input_.stocks.reserve(kMaxBatchItems);  // never reallocates: handed-out stocks keep their place
  helper_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

BatchReader::~BatchReader() = default;

void BatchReader::run(const std::stop_token& stop) {
  std::exception_ptr failure;
  try {
    std::size_t items = 0;
    while (!stop.stop_requested() && next_item_(items < kMaxBatchItems, input_)) {
      ++items;
      if (input_.stocks.size() > stocks_ready_without_lock_) {
        stocks_ready_without_lock_ = input_.stocks.size();
        MutexLock lock(mutex_);
        stocks_ready_ = stocks_ready_without_lock_;
        progress_.notify_all();
      }
    }
    if (!stop.stop_requested()) grade_batch(input_.stocks);
  } catch (...) {
    failure = std::current_exception();
  }
  MutexLock lock(mutex_);
  failure_ = failure;
  finished_ = true;
  progress_.notify_all();
}

const BatchStock* BatchReader::next_stock() {
  MutexLock lock(mutex_);
  while (!finished_ && stocks_ready_ <= stocks_taken_) progress_.wait(lock);
  if (failure_) std::rethrow_exception(failure_);
  if (stocks_ready_ <= stocks_taken_) return nullptr;
  return &input_.stocks[stocks_taken_++];
}

BatchInput BatchReader::take() {
  helper_.join();
  {
    MutexLock lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }
  return std::move(input_);
}

}  // namespace quorvane::quant::warehouse
