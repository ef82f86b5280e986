// Daily K-line answers of the market-data providers: the request of one stock's bars, the bars
// an answer holds in the units the warehouse imports (prices in yuan, volume in lots of 100
// shares, amount in yuan, change and turnover in per cent), and the readers of each provider's
// answer format. The readers face text from the network: any input either reads or throws Error.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quorvane::net {

struct KlineRequest {
  std::string code;        // six digits
  std::string adjustment;  // "qfq", "hfq" or "none"
  std::string start_date;  // YYYY-MM-DD, "" for the whole history
};

struct KlineBar {
  std::string date;  // YYYY-MM-DD as the provider wrote it; the import checks it
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;      // lots
  double amount = 0.0;      // yuan; 0 where the provider gives none
  double change_pct = 0.0;  // 0 where the provider gives none
  double turnover = 0.0;    // 0 where the provider gives none
};

struct KlineAnswer {
  std::string name;            // the stock's name, "" when the answer has none
  std::vector<KlineBar> bars;  // from the start date on, in the provider's order
  long long unreadable_rows = 0;  // rows of the wrong shape or with a cell that is no number
};

// The messages a reader throws besides its format's own.
inline constexpr const char* kUnknownCodeMessage = "unknown code";
inline constexpr const char* kMalformedAnswerMessage = "malformed answer";

// "sh", "sz" or "bj": the exchange a six-digit code trades on.
std::string_view market_of(std::string_view code);

// A number cell of an answer: finite decimal text, or (the second form) a JSON number or such
// text. False, value unspecified, for anything else.
bool read_number_cell(std::string_view text, double& value);
bool read_number_cell(const Json& cell, double& value);

// Reads each of rows with read_row(row, bar) -> bool into `into`: a row it refuses is counted as
// unreadable, a bar dated before the request's start date is left out.
template <typename ReadRow>
void collect_bars(const Json& rows, const KlineRequest& request, ReadRow read_row,
                  KlineAnswer& into) {
  for (const Json& row : rows) {
    KlineBar bar;
    if (!read_row(row, bar)) {
      ++into.unreadable_rows;
    } else if (bar.date >= request.start_date) {
      into.bars.push_back(std::move(bar));
    }
  }
}

// East Money historical K-line service: {"rc":0,"data":{"code","market","name","klines":
// ["date,open,close,high,low,volume,amount,amplitude,changePct,change,turnover", ...]}};
// "data": null for a code it does not know.
std::string eastmoney_kline_url(std::string_view host, const KlineRequest& request);
KlineAnswer read_eastmoney_kline(std::string_view body, const KlineRequest& request);

// Tencent adjusted K-line service: {"code":0,"msg":"","data":{"sh600000":{"qfqday":[[date,
// open, close, high, low, volume], ...], "qt":{"sh600000":["1","name",...]}}}}; the list is
// "day" for unadjusted bars (and for a stock never adjusted), "hfqday" for hfq.
std::string tencent_kline_url(std::string_view host, const KlineRequest& request);
KlineAnswer read_tencent_kline(std::string_view body, const KlineRequest& request);

// Sina finance quote data service, unadjusted only: [{"day","open","high","low","close",
// "volume" (shares)}, ...]; null for a code it does not know.
std::string sina_kline_url(std::string_view host, const KlineRequest& request);
KlineAnswer read_sina_kline(std::string_view body, const KlineRequest& request);

}  // namespace quorvane::net
