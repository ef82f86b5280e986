#include "quant/warehouse/bar_file_layouts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/error.h"
#include "common/numbers.h"
#include "common/text.h"
#include "quant/warehouse/bar_file_text.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant::warehouse {
namespace {

enum class Field {
  kDate, kOpen, kHigh, kLow, kClose, kVolume, kAmount, kChangePct, kTurnover,
  kCode, kName, kAdjustFlag, kTradeStatus, kCount
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::kCount);
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

constexpr double kSharesToLots = 0.01;
constexpr double kThousandsToYuan = 1000.0;
constexpr std::size_t kMaxCellInMessage = 24;
constexpr std::size_t kMaxColumnsInMessage = 20;
// Rows reserved from the line count before reading (a file of blank lines reserves no more).
constexpr std::size_t kMaxRowsReservedAhead = std::size_t{1} << 20;

struct ColumnRule {
  Field field;
  std::string_view name;  // lower case
  double scale = 1.0;     // times the cell gives the warehouse's unit
  bool required = true;
};

struct Layout {
  std::string_view name;
  bool titled;  // a title line (code, name, period, adjustment) comes before the header
  std::vector<ColumnRule> columns;
  std::vector<std::string_view> markers;  // when listed, the header holds at least one
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> kLayouts = {
      {"cn-columns", false,
       {{Field::kDate, "日期"}, {Field::kCode, "股票代码", 1.0, false}, {Field::kOpen, "开盘"},
        {Field::kClose, "收盘"}, {Field::kHigh, "最高"}, {Field::kLow, "最低"},
        {Field::kVolume, "成交量"}, {Field::kAmount, "成交额"},
        {Field::kChangePct, "涨跌幅", 1.0, false}, {Field::kTurnover, "换手率", 1.0, false},
        {Field::kName, "股票名称", 1.0, false}},
       {"股票代码", "涨跌幅", "换手率", "振幅", "涨跌额"}},
      {"ts-code", false,
       {{Field::kCode, "ts_code"}, {Field::kDate, "trade_date"}, {Field::kOpen, "open"},
        {Field::kHigh, "high"}, {Field::kLow, "low"}, {Field::kClose, "close"},
        {Field::kVolume, "vol"}, {Field::kAmount, "amount", kThousandsToYuan},
        {Field::kChangePct, "pct_chg", 1.0, false}},
       {}},
      {"dot-code", false,
       {{Field::kDate, "date"}, {Field::kCode, "code"}, {Field::kOpen, "open"},
        {Field::kHigh, "high"}, {Field::kLow, "low"}, {Field::kClose, "close"},
        {Field::kVolume, "volume", kSharesToLots}, {Field::kAmount, "amount"},
        {Field::kAdjustFlag, "adjustflag", 1.0, false}, {Field::kTurnover, "turn", 1.0, false},
        {Field::kTradeStatus, "tradestatus", 1.0, false},
        {Field::kChangePct, "pctchg", 1.0, false}},
       {"preclose", "adjustflag", "tradestatus", "pctchg", "turn", "isst"}},
      {"english", false,
       {{Field::kDate, "date"}, {Field::kOpen, "open"}, {Field::kHigh, "high"},
        {Field::kLow, "low"}, {Field::kClose, "close"}, {Field::kVolume, "volume"},
        {Field::kAmount, "amount"}, {Field::kChangePct, "change_pct", 1.0, false},
        {Field::kTurnover, "turnover", 1.0, false}, {Field::kCode, "code", 1.0, false},
        {Field::kName, "name", 1.0, false}},
       {}},
      {"terminal-export", true,
       {{Field::kDate, "日期"}, {Field::kOpen, "开盘"}, {Field::kHigh, "最高"},
        {Field::kLow, "最低"}, {Field::kClose, "收盘"},
        {Field::kVolume, "成交量", kSharesToLots}, {Field::kAmount, "成交额"}},
       {}},
  };
  return kLayouts;
}

// Where each field's column is, and the rule that maps it.
struct ColumnMap {
  const Layout* layout = nullptr;
  std::array<std::size_t, kFieldCount> position{};
  std::array<const ColumnRule*, kFieldCount> rule{};
  std::vector<std::string> header;  // as written, for messages
};

std::size_t find_column(const std::vector<std::string>& lower_header, std::string_view name) {
  for (std::size_t i = 0; i < lower_header.size(); ++i) {
    if (lower_header[i] == name) return i;
  }
  return kNoColumn;
}

std::optional<ColumnMap> match_layout(const std::vector<std::string>& header, bool titled) {
  std::vector<std::string> lower;
  for (const std::string& name : header) lower.push_back(utf8_lower(name));
  for (const Layout& layout : layouts()) {
    if (layout.titled != titled) continue;
    ColumnMap map;
    map.layout = &layout;
    map.position.fill(kNoColumn);
    bool complete = true;
    for (const ColumnRule& rule : layout.columns) {
      const std::size_t at = find_column(lower, rule.name);
      complete = complete && (at != kNoColumn || !rule.required);
      map.position[static_cast<std::size_t>(rule.field)] = at;
      map.rule[static_cast<std::size_t>(rule.field)] = &rule;
    }
    bool marked = layout.markers.empty();
    for (std::string_view marker : layout.markers) {
      marked = marked || find_column(lower, marker) != kNoColumn;
    }
    if (complete && marked) {
      map.header = header;
      return map;
    }
  }
  return std::nullopt;
}

std::optional<std::string> code_of(std::string_view text) {
  try {
    return normalize_code(Json(std::string(text)));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// 600000.csv, sh600000.csv, 600000.SH.txt, SH#600000.txt, 600000_浦发银行.csv.
std::string code_from_file_name(std::string_view file_name) {
  const std::string stem = std::filesystem::path(std::string(file_name)).stem().string();
  std::string without_hash;
  for (const char ch : stem) {
    if (ch != '#') without_hash += ch;
  }
  const std::string first_part = stem.substr(0, stem.find_first_of("_- "));
  for (const std::string& candidate : {stem, without_hash, first_part}) {
    if (auto code = code_of(candidate)) return *code;
  }
  return "";
}

std::optional<std::string> adjustment_word(std::string_view word) {
  if (word == "前复权") return "qfq";
  if (word == "后复权") return "hfq";
  if (word == "不复权" || word == "除权") return "none";
  return std::nullopt;
}

bool period_word(std::string_view word) {
  return word == "日线" || word == "周线" || word == "月线" || word == "季线" || word == "年线" ||
         word.ends_with("分钟线");
}

// "600000 浦发银行 日线 前复权": the code, the name right after it, the period and the
// adjustment. Bars of another period than days are refused.
void read_title(const std::vector<std::string>& fields, BarFile& file) {
  std::vector<std::string> words;
  for (const std::string& field : fields) {
    RecordReader split(field);
    std::vector<std::string> parts;
    if (split.next(FieldSeparator::kBlanks, parts)) {
      words.insert(words.end(), parts.begin(), parts.end());
    }
  }
  bool after_code = false;
  for (const std::string& word : words) {
    const bool was_after_code = std::exchange(after_code, false);
    if (auto adjustment = adjustment_word(word)) {
      file.adjustment = *adjustment;
    } else if (period_word(word)) {
      if (word != "日线") throw Error("not daily bars: " + word);
    } else if (file.code.empty() && code_of(word)) {
      file.code = *code_of(word);
      after_code = true;
    } else if (was_after_code) {
      file.name = clean_name(Json(word));
    }
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kMaxColumnsInMessage; ++i) {
    if (i > 0) text += ',';
    text += utf8_cut(names[i], kMaxCellInMessage);
  }
  return text;
}

[[noreturn]] void unknown_layout(const std::vector<std::string>& seen) {
  std::string message = "unrecognised header (columns: " + joined(seen) + "); known layouts: ";
  const std::vector<std::string> known = known_bar_file_layouts();
  for (std::size_t i = 0; i < known.size(); ++i) {
    message += (i > 0 ? "; " : "") + known[i];
  }
  throw Error(message);
}

// A plain decimal cell directly; anything else as the tolerant number text.
std::optional<double> cell_number(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc() && at == end) return value;
  return parse_float_text(text);
}

std::optional<std::string> adjust_flag(std::string_view cell) {
  if (cell == "1") return "hfq";
  if (cell == "2") return "qfq";
  if (cell == "3") return "none";
  return std::nullopt;
}

// Reads the data rows of one file after its header.
class RowReader {
 public:
  RowReader(const ColumnMap& map, BarFile& file) : map_(map), file_(file) {}

  // The code of the code column, "" without one.
  const std::string& column_code() const { return code_cell_code_; }

  void read(RecordReader& records, FieldSeparator separator) {
    std::vector<std::string> fields;
    while (records.next(separator, fields)) {
      // A terminal export closes with a one-cell line naming its source.
      if (map_.layout->titled && fields.size() == 1 && !readable_date(fields[0])) continue;
      try {
        read_row(fields);
      } catch (const Error& error) {
        refuse(records.line(), error.what());
      }
    }
  }

 private:
  const std::string& cell(const std::vector<std::string>& fields, Field field) const {
    static const std::string kEmpty;
    const std::size_t at = map_.position[static_cast<std::size_t>(field)];
    return at < fields.size() ? fields[at] : kEmpty;
  }

  static bool readable_date(const std::string& text) {
    try {
      normalize_date(Json(text));
      return true;
    } catch (const Error&) {
      return false;
    }
  }

  double number(const std::vector<std::string>& fields, Field field) const {
    const std::size_t index = static_cast<std::size_t>(field);
    if (map_.position[index] == kNoColumn) return 0.0;
    const std::string& text = cell(fields, field);
    if (text.empty()) return 0.0;
    const std::optional<double> value = cell_number(text);
    if (!value || !std::isfinite(*value)) {
      throw Error(map_.header[map_.position[index]] + " is not a number: " +
                  utf8_cut(text, kMaxCellInMessage));
    }
    const double scaled = *value * map_.rule[index]->scale;
    if (!std::isfinite(scaled)) {
      throw Error(map_.header[map_.position[index]] + " is out of range: " +
                  utf8_cut(text, kMaxCellInMessage));
    }
    return scaled;
  }

  void check_code(const std::string& text) {
    if (text.empty() || text == first_code_cell_) return;
    const std::optional<std::string> code = code_of(text);
    if (!code) throw Error("bad stock code: " + utf8_cut(text, kMaxCellInMessage));
    if (first_code_cell_.empty() && code_cell_code_.empty()) {
      first_code_cell_ = text;
      code_cell_code_ = *code;
    } else if (*code != code_cell_code_) {
      throw Error("row of another stock: " + *code);
    }
  }

  void read_row(const std::vector<std::string>& fields) {
    check_code(cell(fields, Field::kCode));
    if (cell(fields, Field::kTradeStatus) == "0") throw Error("suspended (tradestatus 0)");
    DailyBar bar;
    bar.date = normalize_date(Json(cell(fields, Field::kDate)));
    bar.open = number(fields, Field::kOpen);
    bar.high = number(fields, Field::kHigh);
    bar.low = number(fields, Field::kLow);
    bar.close = number(fields, Field::kClose);
    bar.volume = number(fields, Field::kVolume);
    bar.amount = number(fields, Field::kAmount);
    bar.change_pct = number(fields, Field::kChangePct);
    bar.turnover = number(fields, Field::kTurnover);
    check_and_round_bar(bar);
    file_.bars.push_back(std::move(bar));
    take_first(cell(fields, Field::kName), cell(fields, Field::kAdjustFlag));
  }

  void take_first(const std::string& name, const std::string& flag) {
    if (file_.name.empty() && !name.empty()) file_.name = clean_name(Json(name));
    if (file_.adjustment.empty()) {
      if (auto adjustment = adjust_flag(flag)) file_.adjustment = *adjustment;
    }
  }

  void refuse(std::size_t line, std::string reason) {
    ++file_.refused_rows;
    if (file_.refusals.size() < kMaxRowRefusalsKept) {
      file_.refusals.push_back({line, std::move(reason)});
    }
  }

  const ColumnMap& map_;
  BarFile& file_;
  std::string first_code_cell_;
  std::string code_cell_code_;
};

}  // namespace

std::vector<std::string> known_bar_file_layouts() {
  std::vector<std::string> known;
  for (const Layout& layout : layouts()) {
    std::vector<std::string> required;
    for (const ColumnRule& rule : layout.columns) {
      if (rule.required) required.emplace_back(rule.name);
    }
    known.push_back(std::string(layout.name) + " (" +
                    (layout.titled ? "a title line, then " : "") + joined(required) + ")");
  }
  return known;
}

BarFile read_bar_file(std::string_view bytes, std::string_view file_name) {
  std::string converted;
  const std::string_view text = decode_bar_file_bytes(bytes, converted);
  RecordReader records(text);
  std::vector<std::string> first;
  FieldSeparator separator = records.sniff_separator();
  if (!records.next(separator, first)) throw Error("the file is empty");

  BarFile file;
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  file.bars.reserve(std::min(lines, kMaxRowsReservedAhead));
  std::optional<ColumnMap> map = match_layout(first, false);
  if (!map) {
    std::vector<std::string> header;
    separator = records.sniff_separator();
    if (!records.next(separator, header) || !(map = match_layout(header, true))) {
      unknown_layout(first);
    }
    read_title(first, file);
  }
  file.layout = std::string(map->layout->name);
  RowReader rows(*map, file);
  rows.read(records, separator);
  if (!rows.column_code().empty()) file.code = rows.column_code();
  if (file.code.empty()) file.code = code_from_file_name(file_name);
  return file;
}

}  // namespace quorvane::quant::warehouse
