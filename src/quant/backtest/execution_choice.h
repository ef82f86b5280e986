// Which execution rules a backtest fills by: the plain next-open fill of every run ("simple"), or
// the A-share rules (price limits, suspensions, a dated stamp tax and a volume cap). Chosen by
// `executionRules` of the run's options, else of the strategy's risk block.
#pragma once
#include <optional>

#include "common/json.h"
#include "quant/strategy/strategy_risk.h"

namespace quorvane::quant::backtest {

enum class ExecutionRules { simple, a_share };

// What an options document or a risk block asks for; unset leaves the choice to the next source.
struct ExecutionRequest {
  // Unset for a missing, null or blank `executionRules`; "a-share" (trimmed, any case) turns the
  // rules on and any other value keeps them off.
  std::optional<ExecutionRules> rules;
  // `maxVolumeShare` when it is a finite number (not yet clamped).
  std::optional<double> max_volume_share;
};

ExecutionRequest read_execution_request(const Json& object);

// The rules a run fills by.
struct ExecutionSettings {
  ExecutionRules rules = ExecutionRules::simple;
  double max_volume_share = strategy::kDefaultMaxVolumeShare;  // clamped to its bounds
  // The stamp tax of sells follows its dated schedule instead of the risk block's rate.
  bool dated_stamp_tax = false;

  bool a_share() const { return rules == ExecutionRules::a_share; }
};

// The run's options win over the strategy's risk block. The stamp tax is dated under the A-share
// rules unless the risk block holds a rate of its own: stored blocks always carry stampTaxRate,
// so only a rate other than the long-standing 0.001 counts as the strategy's own choice.
ExecutionSettings resolve_execution(const ExecutionRequest& options, const Json& risk);

}  // namespace quorvane::quant::backtest
