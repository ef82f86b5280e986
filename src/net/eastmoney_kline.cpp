// The East Money historical K-line service's daily bars.
#include <fmt/format.h>

#include <cstddef>

#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "net/kline_answer.h"

namespace quorvane::net {

namespace {

// fqt of the service for each adjustment.
struct AdjustmentRow {
  std::string_view adjustment;
  char fqt;
};
constexpr AdjustmentRow kAdjustments[] = {{"none", '0'}, {"qfq", '1'}, {"hfq", '2'}};

// The cells of one "klines" entry asked for with fields2 f51..f61, in this order.
enum Cell : std::size_t {
  kDate, kOpen, kClose, kHigh, kLow, kVolume, kAmount, kAmplitude, kChangePct, kChange, kTurnover,
  kCellCount
};

char fqt_of(std::string_view adjustment) {
  for (const AdjustmentRow& row : kAdjustments) {
    if (row.adjustment == adjustment) return row.fqt;
  }
  return '1';
}

std::vector<std::string_view> split_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  for (std::size_t from = 0;;) {
    const std::size_t comma = line.find(',', from);
    cells.push_back(line.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) return cells;
    from = comma + 1;
  }
}

bool read_entry(const Json& entry, KlineBar& bar) {
  if (!entry.is_string()) return false;
  const std::vector<std::string_view> cells = split_cells(entry.get_ref<const std::string&>());
  if (cells.size() < kCellCount) return false;
  bar.date = std::string(cells[kDate]);
  return read_number_cell(cells[kOpen], bar.open) && read_number_cell(cells[kClose], bar.close) &&
         read_number_cell(cells[kHigh], bar.high) && read_number_cell(cells[kLow], bar.low) &&
         read_number_cell(cells[kVolume], bar.volume) &&
         read_number_cell(cells[kAmount], bar.amount) &&
         read_number_cell(cells[kChangePct], bar.change_pct) &&
         read_number_cell(cells[kTurnover], bar.turnover);
}

}  // namespace

std::string eastmoney_kline_url(std::string_view host, const KlineRequest& request) {
  const char secid_market = market_of(request.code) == "sh" ? '1' : '0';
  std::string begin = "0";
  if (!request.start_date.empty()) {
    begin.clear();
    for (const char c : request.start_date) {
      if (c != '-') begin += c;
    }
  }
  return fmt::format(
      "https://{}/api/qt/stock/kline/get?secid={}.{}&fields1=f1,f2,f3,f4,f5,f6"
      "&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61&klt=101&fqt={}&beg={}&end=20500101"
      "&lmt=1000000",
      host, secid_market, request.code, fqt_of(request.adjustment), begin);
}

KlineAnswer read_eastmoney_kline(std::string_view body, const KlineRequest& request) {
  const Json answer = parse_json(body);
  if (!answer.is_object()) throw Error(kMalformedAnswerMessage);
  const Json& data = member_or_null(answer, "data");
  if (data.is_null()) throw Error(ErrorKind::kNotFound, kUnknownCodeMessage);
  const Json& klines = member_or_null(data, "klines");
  if (!data.is_object() || !klines.is_array()) throw Error(kMalformedAnswerMessage);
  KlineAnswer read;
  const Json& name = member_or_null(data, "name");
  if (name.is_string()) read.name = name.get<std::string>();
  collect_bars(klines, request, read_entry, read);
  return read;
}

}  // namespace quorvane::net
