// The Tencent adjusted K-line service's daily bars.
#include <fmt/format.h>

#include <cstddef>

#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "net/kline_answer.h"

namespace quorvane::net {

namespace {

// Bars one answer holds at most: the service serves the latest ones from the start date.
constexpr int kTencentMaxBars = 2000;

// The param's adjustment word and the list the answer holds the bars in.
struct AdjustmentRow {
  std::string_view adjustment;
  std::string_view param;
  std::string_view list;
};
constexpr AdjustmentRow kAdjustments[] = {
    {"qfq", "qfq", "qfqday"}, {"hfq", "hfq", "hfqday"}, {"none", "", "day"}};
constexpr std::string_view kUnadjustedList = "day";

// The cells of one bar row, in this order; later cells (dividend notes) are ignored.
enum Cell : std::size_t { kDate, kOpen, kClose, kHigh, kLow, kVolume, kCellCount };

const AdjustmentRow& adjustment_row(std::string_view adjustment) {
  for (const AdjustmentRow& row : kAdjustments) {
    if (row.adjustment == adjustment) return row;
  }
  return kAdjustments[0];
}

std::string symbol_of(const KlineRequest& request) {
  return std::string(market_of(request.code)) + request.code;
}

bool read_row(const Json& row, KlineBar& bar) {
  if (!row.is_array() || row.size() < kCellCount || !row[kDate].is_string()) return false;
  bar.date = row[kDate].get<std::string>();
  return read_number_cell(row[kOpen], bar.open) && read_number_cell(row[kClose], bar.close) &&
         read_number_cell(row[kHigh], bar.high) && read_number_cell(row[kLow], bar.low) &&
         read_number_cell(row[kVolume], bar.volume);
}

// The quote beside the bars: ["1", name, code, ...].
std::string name_in(const Json& stock, const std::string& symbol) {
  const Json& quote = member_or_null(member_or_null(stock, "qt"), symbol);
  return quote.is_array() && quote.size() > 1 && quote[1].is_string() ? quote[1].get<std::string>()
                                                                       : std::string();
}

// A body written as "name={...}" (the service's _var parameter) is read from its brace on.
std::string_view json_part(std::string_view body) {
  const std::size_t brace = body.find('{');
  const std::size_t equals = body.find('=');
  return equals != std::string_view::npos && brace != std::string_view::npos && equals < brace
             ? body.substr(brace)
             : body;
}

}  // namespace

std::string tencent_kline_url(std::string_view host, const KlineRequest& request) {
  return fmt::format("https://{}/appstock/app/fqkline/get?param={},day,{},,{},{}", host,
                     symbol_of(request), request.start_date, kTencentMaxBars,
                     adjustment_row(request.adjustment).param);
}

KlineAnswer read_tencent_kline(std::string_view body, const KlineRequest& request) {
  const Json answer = parse_json(json_part(body));
  if (!answer.is_object()) throw Error(kMalformedAnswerMessage);
  const Json& status = member_or_null(answer, "code");
  if (!status.is_number() || status.get<double>() != 0) {
    const Json& message = member_or_null(answer, "msg");
    throw Error(message.is_string() && !message.get<std::string>().empty()
                    ? message.get<std::string>()
                    : std::string(kUnknownCodeMessage));
  }
  const std::string symbol = symbol_of(request);
  const Json& stock = member_or_null(member_or_null(answer, "data"), symbol);
  if (!stock.is_object()) throw Error(ErrorKind::kNotFound, kUnknownCodeMessage);
  const Json* rows = &member_or_null(stock, adjustment_row(request.adjustment).list);
  if (rows->is_null()) rows = &member_or_null(stock, kUnadjustedList);  // never adjusted
  if (!rows->is_null() && !rows->is_array()) throw Error(kMalformedAnswerMessage);
  KlineAnswer read;
  read.name = name_in(stock, symbol);
  if (rows->is_null()) return read;  // no bars in the range: a suspended stock
  collect_bars(*rows, request, read_row, read);
  return read;
}

}  // namespace quorvane::net
