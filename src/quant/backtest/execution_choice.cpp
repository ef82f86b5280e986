#include "quant/backtest/execution_choice.h"

#include <algorithm>

#include "common/json_reading.h"
#include "quant/backtest/trade_fee.h"

namespace quorvane::quant::backtest {

namespace {

std::optional<ExecutionRules> rules_named(const Json& value) {
  const std::optional<bool> a_share = strategy::asks_for_a_share_rules(value);
  if (!a_share) return std::nullopt;
  return *a_share ? ExecutionRules::a_share : ExecutionRules::simple;
}

bool holds_own_stamp_tax_rate(const Json& risk) {
  const std::optional<double> rate = finite_number_opt(member_or_null(risk, "stampTaxRate"));
  return rate && *rate != kDefaultStampTaxRate;
}

}  // namespace

ExecutionRequest read_execution_request(const Json& object) {
  ExecutionRequest request;
  request.rules = rules_named(member_or_null(object, "executionRules"));
  request.max_volume_share = finite_number_opt(member_or_null(object, "maxVolumeShare"));
  return request;
}

ExecutionSettings resolve_execution(const ExecutionRequest& options, const Json& risk) {
  const ExecutionRequest block = read_execution_request(risk);
  ExecutionSettings settings;
  settings.rules = options.rules.value_or(block.rules.value_or(ExecutionRules::simple));
  settings.max_volume_share =
      std::clamp(options.max_volume_share.value_or(
                     block.max_volume_share.value_or(strategy::kDefaultMaxVolumeShare)),
                 strategy::kMinMaxVolumeShare, strategy::kMaxMaxVolumeShare);
  settings.dated_stamp_tax = settings.a_share() && !holds_own_stamp_tax_rate(risk);
  return settings;
}

}  // namespace quorvane::quant::backtest
