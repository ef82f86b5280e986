#include "quant/backtest/backtest_options.h"

#include <algorithm>

#include "common/numbers.h"
#include "quant/backtest/json_fields.h"

namespace quorvane::quant::backtest {

double initial_cash_option(const Json& options) {
  return std::max(kMinimumInitialCash,
                  number_field(options, "initialCash", kDefaultInitialCash));
}

bool persist_option(const Json& options) { return !is_json_false(options, "persist"); }

long long clamped_whole_option(const Json& options, std::string_view key, double fallback,
                               long long low, long long high) {
  return std::clamp(whole_number(number_field(options, key, fallback)), low, high);
}

}  // namespace quorvane::quant::backtest
