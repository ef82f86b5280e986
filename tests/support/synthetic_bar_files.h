// Synthetic stocks as the bar files users import: one Chinese-header file (byte-order mark,
// comma-separated, volume in lots as the layout has it) per stock, named after its code, as
// `quorvane-cli import-csv` reads them.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json.h"
#include "support/synthetic_market.h"

namespace quorvane::bench {

inline std::string bar_file_text(const SyntheticStock& stock) {
  const auto cell = [](double value) { return float_repr(value); };
  std::string text = "\xEF\xBB\xBF日期,股票代码,开盘,收盘,最高,最低,成交量,成交额,振幅,涨跌幅,涨跌额,换手率\n";
  for (const auto& bar : stock.bars) {
    text += bar.date + "," + stock.code + "," + cell(bar.open) + "," + cell(bar.close) + "," +
            cell(bar.high) + "," + cell(bar.low) + "," + cell(bar.volume / 100.0) + "," +
            cell(bar.amount) + ",0.0," + cell(bar.change_pct) + ",0.0," + cell(bar.turnover) +
            "\n";
  }
  return text;
}

// Writes folder/<code>.csv.
inline void write_bar_file(const std::filesystem::path& folder, const SyntheticStock& stock) {
  std::ofstream(folder / (stock.code + ".csv"), std::ios::binary) << bar_file_text(stock);
}

}  // namespace quorvane::bench
