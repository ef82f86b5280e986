// The items of a batch import, read and cleaned one by one in item order on a helper thread, so
// that writing the first stocks can start while later ones are still being read.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/bar_rows.h"

namespace quorvane::quant::warehouse {

inline constexpr std::size_t kMaxBatchItems = 200;

// One valid item of a batch.
struct BatchStock {
  std::string code;
  std::string name;
  CleanBars clean;
  Json report;  // graded against the batch calendar
};

struct BatchInput {
  std::vector<BatchStock> stocks;
  Json errors = Json::array();  // every failed item's {code, error}, in item order
};

// A stock's bars read already (from a daily-bar file, say): a batch item in typed form, read
// exactly as the item {"code": code, "name": name, "bars": [bars...]} would be.
struct StockBars {
  std::string code;
  std::string name;
  std::vector<DailyBar> bars;
};

// Reads the next submitted item; false after the last. With keep the item is read into `into`
// (a valid stock appended to its stocks, a refused one to its errors), else only passed over.
// May throw (a parse error of the text the items come from).
using NextBatchItem = std::function<bool(bool keep, BatchInput& into)>;

// A batch as a parsed list, as the JSON text of a list read item by item, or typed.
struct BatchItems {
  NextBatchItem next;
  std::size_t estimated_rows = 0;  // decides bulk write strategies only
  std::size_t count = 0;           // items read (at most kMaxBatchItems); 0 when not known

  // items must be a list and outlive the reading.
  static BatchItems of_list(const Json& items);
  // text must start a list (starts_json_list) and outlive the reading.
  static BatchItems of_text(std::string_view text);
  // stocks must outlive the reading.
  static BatchItems of_stocks(const std::vector<StockBars>& stocks);
};

// Reads the first kMaxBatchItems items on a helper thread (later items are read through, which
// checks a text to its end, and then ignored). After the last item the helper grades every stock
// against the batch calendar, the union of the stocks' dates.
class BatchReader {
 public:
  explicit BatchReader(NextBatchItem next_item);
  ~BatchReader();  // stops the helper between items and waits for it
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  // The next valid stock in item order, or nullptr when every item has been read. Waits for the
  // helper; the stock's report is filled only by the time take() returns. Rethrows a failure of
  // the helper, such as a parse error.
  const BatchStock* next_stock();
  // Waits for the helper, grading included, and hands over everything read. Rethrows as above.
  BatchInput take();

 private:
  void run(const std::stop_token& stop);

  NextBatchItem next_item_;
  BatchInput input_;
  std::size_t stocks_taken_ = 0;  // by next_stock(), on the calling thread
  std::size_t stocks_ready_without_lock_ = 0;  // the helper's own copy of stocks_ready_

  std::mutex mutex_;
  std::condition_variable progress_;
  std::size_t stocks_ready_ = 0;  // guarded by mutex_
  bool finished_ = false;         // guarded by mutex_; grading done too
  std::exception_ptr failure_;    // guarded by mutex_

  std::jthread helper_;  // last: stopped and joined before the members above go away
};

}  // namespace quorvane::quant::warehouse
