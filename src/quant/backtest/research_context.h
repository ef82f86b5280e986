// What a backtest or research run needs from the service that starts it.
#pragma once
#include <cstddef>
#include <filesystem>

#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::quant::backtest {

struct ResearchContext {
  std::filesystem::path db_path;
  strategy::ScriptResolver scripts;  // runs inline-script strategies; empty when unavailable
  std::size_t max_trial_threads = 0;  // threads for optimisation trials; 0 means one per core
};

}  // namespace quorvane::quant::backtest
