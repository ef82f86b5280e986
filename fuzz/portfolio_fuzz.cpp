// Fuzz target: page payloads of the portfolio operations, and arbitrary bar columns fed to the
// technical risk snapshot. Refusals are Errors; anything else (a crash, UB, another exception)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "quant/service/portfolio_requests.h"
#include "quant/portfolio/technical_risk.h"

namespace {

using namespace quorvane;
using namespace quorvane::quant;

template <typename Read>
void refusal_only(Read read) {
  try {
    read();
  } catch (const Error&) {
  }
}

void read_payloads(std::string_view text) {
  Json payload;
  try {
    payload = parse_json(text);
  } catch (const Error&) {
    return;
  }
  refusal_only([&] { read_paper_account_request(payload); });
  refusal_only([&] { read_paper_order_request(payload); });
  refusal_only([&] { read_holding_event_request(payload); });
  refusal_only([&] { read_manual_cash(member_or_null(payload, "cash")); });
  refusal_only([&] { required_id(member_or_null(payload, "portfolioId"), kPortfolioIdRequired); });
}

// Every 32 bytes make one bar: high, low, close and volume as raw doubles (NaN and infinities
// included).
void snapshot_of_raw_bars(const std::uint8_t* data, std::size_t size) {
  std::vector<warehouse::StoredBar> bars;
  for (std::size_t at = 0; at + 32 <= size && bars.size() < portfolio::kMaxRiskBars; at += 32) {
    double v[4];
    std::memcpy(v, data + at, sizeof v);
    warehouse::StoredBar bar;
    bar.date = "2024-01-02";
    bar.high = v[0];
    bar.low = v[1];
    bar.open = bar.close = v[2];
    bar.volume = v[3];
    bars.push_back(bar);
  }
  portfolio::position_technical_risk_snapshot("600000", std::move(bars));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_payloads(std::string_view(reinterpret_cast<const char*>(data), size));
  snapshot_of_raw_bars(data, size);
  return 0;
}
