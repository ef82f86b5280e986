// The Sina finance quote data service's daily bars (unadjusted).
#include <fmt/format.h>

#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "net/kline_answer.h"

namespace quorvane::net {

namespace {

// Bars one answer holds at most (the latest ones); older bars need another provider.
constexpr int kSinaMaxBars = 10000;
constexpr double kSharesPerLot = 100.0;

// The fields of one bar object; volume is in shares.
struct Field {
  const char* key;
  double KlineBar::*value;
};
constexpr Field kFields[] = {{"open", &KlineBar::open},   {"high", &KlineBar::high},
                             {"low", &KlineBar::low},     {"close", &KlineBar::close},
                             {"volume", &KlineBar::volume}};

bool read_bar(const Json& entry, KlineBar& bar) {
  const Json& day = member_or_null(entry, "day");
  if (!day.is_string()) return false;
  bar.date = day.get<std::string>().substr(0, 10);  // "2024-01-02" or "2024-01-02 15:00:00"
  for (const Field& field : kFields) {
    if (!read_number_cell(member_or_null(entry, field.key), bar.*field.value)) return false;
  }
  bar.volume /= kSharesPerLot;
  return true;
}

}  // namespace

std::string sina_kline_url(std::string_view host, const KlineRequest& request) {
  return fmt::format(
      "https://{}/quotes_service/api/json_v2.php/CN_MarketData.getKLineData?symbol={}{}"
      "&scale=240&ma=no&datalen={}",
      host, market_of(request.code), request.code, kSinaMaxBars);
}

KlineAnswer read_sina_kline(std::string_view body, const KlineRequest& request) {
  const Json answer = parse_json(body);
  if (answer.is_null()) throw Error(ErrorKind::kNotFound, kUnknownCodeMessage);
  if (!answer.is_array()) throw Error(kMalformedAnswerMessage);
  KlineAnswer read;
  collect_bars(answer, request, read_bar, read);
  return read;
}

}  // namespace quorvane::net
