// Daily-bar files as researchers keep them: one stock per file in the layouts that data
// libraries, data services and trading terminals write. The layout is recognised from the header
// (and the title line before it), and every row is mapped to a DailyBar in the units the pages'
// K-line bars use, so that files and fetched bars can be mixed in one warehouse: volume in lots of
// 100 shares, amount in yuan, change and turnover in per cent.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

inline constexpr std::size_t kMaxRowRefusalsKept = 5;

struct RowRefusal {
  std::size_t line = 0;  // 1-based line of the file
  std::string reason;
};

struct BarFile {
  std::string layout;      // name of the recognised layout
  std::string code;        // six digits; "" when neither the file nor its name says
  std::string name;        // "" when the file does not say
  std::string adjustment;  // "qfq", "hfq" or "none" when the file says, else ""
  std::vector<DailyBar> bars;  // in file order, checked and rounded like submitted rows
  long long refused_rows = 0;  // rows that cannot be read or fail the bar checks
  std::vector<RowRefusal> refusals;  // the first kMaxRowRefusalsKept of them
};

// Reads one file's bytes. file_name (a path or a bare name) gives the code when nothing inside
// the file does: 600000.csv, sh600000.csv, 600000.SH.txt, SH#600000.txt. Throws Error for an
// empty file, text that is neither UTF-8 nor GBK, or a header of no known layout (the message
// names the columns seen and the layouts known). Rows are never thrown for: each one that
// cannot be used is counted with its line and reason.
BarFile read_bar_file(std::string_view bytes, std::string_view file_name = "");

// One line per known layout: its name and the header it is recognised by.
std::vector<std::string> known_bar_file_layouts();

}  // namespace quorvane::quant::warehouse
