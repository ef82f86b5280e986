// A batch text read two ways, for tests and fuzzing: item by item as the import reads it, and as
// one parsed document. Both must give the same stocks and errors, or the same refusal.
#pragma once
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "quant/warehouse/batch_items.h"

namespace quorvane::testing {

// Every item read (none passed over) as one text: the stocks with their bars and counts, and the
// errors; or "refused: " and the message.
inline std::string batch_reading(auto&& make_items) {
  try {
    quant::warehouse::BatchItems items = make_items();
    quant::warehouse::BatchInput input;
    while (items.next(true, input)) {
    }
    Json stocks = Json::array();
    for (const quant::warehouse::BatchStock& stock : input.stocks) {
      Json bars = Json::array();
      for (const quant::warehouse::DailyBar& bar : stock.clean.bars) {
        bars.push_back(Json::array({bar.date, bar.open, bar.high, bar.low, bar.close, bar.volume,
                                    bar.amount, bar.change_pct, bar.turnover}));
      }
      stocks.push_back(Json::array({stock.code, stock.name, stock.clean.invalid_rows,
                                    stock.clean.duplicate_rows, std::move(bars)}));
    }
    return dump_json(Json::array({std::move(stocks), input.errors}));
  } catch (const Error& error) {
    return std::string("refused: ") + error.what();
  }
}

inline std::string batch_text_reading(std::string_view text) {
  return batch_reading([&] { return quant::warehouse::BatchItems::of_text(text); });
}

inline std::string batch_document_reading(std::string_view text) {
  Json document;
  return batch_reading([&] {
    document = parse_json(text);
    return quant::warehouse::BatchItems::of_list(document);
  });
}

}  // namespace quorvane::testing
