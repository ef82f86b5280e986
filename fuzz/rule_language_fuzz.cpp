// Fuzz target: a submitted strategy document through validation, then the evaluation plan of
// what validation accepted, run at a few bars flat and holding a position. Raw documents are also
// compiled as condition groups directly, as a stored group would be. Refusals are Errors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "common/text.h"
#include "quant/strategy/prepared_bars.h"
#include "quant/strategy/rule_evaluation.h"
#include "quant/strategy/rule_plan.h"
#include "quant/strategy/strategy_document.h"
#include "quant/strategy/strategy_evaluation.h"

namespace {

using namespace quorvane;
using namespace quorvane::quant;
using namespace quorvane::quant::strategy;

// Thirty bars that fall, rise and swing, with one bar lacking its volume, so crossings, means
// and missing values all occur.
const PreparedBars& bars() {
  static const PreparedBars prepared = [] {
    std::vector<warehouse::StoredBar> rows(30);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double close = 10.0 + 3.0 * std::sin(static_cast<double>(i) / 3.0);
      rows[i].code = "600000";
      rows[i].date = "2024-02-" + std::to_string(10 + i);
      rows[i].open = close - 0.1;
      rows[i].high = close + 0.2;
      rows[i].low = close - 0.3;
      rows[i].close = close;
      rows[i].volume = i == 7 ? NAN : 1000.0 + static_cast<double>(i * 37 % 11) * 100.0;
      rows[i].amount = rows[i].volume * close;
    }
    return prepare_bars(std::move(rows));
  }();
  return prepared;
}

constexpr std::size_t kIndexes[] = {0, 1, 21, 29};
const PositionContext kContexts[] = {{}, {100, 12.0, 13.5}};

void run_plan(const StrategyPlan& plan) {
  for (const std::size_t i : kIndexes) {
    for (const PositionContext& context : kContexts) {
      (void)strategy_entry(plan, bars(), i, context);
      (void)exit_decision(plan, bars(), i, context);
      for (const Side side : {Side::entry, Side::exit}) {
        const double score = strategy_score(plan, side, bars(), i, context);
        if (!(score >= 0.0 && score <= 100.0)) __builtin_trap();
        (void)dump_json(strategy_evidence(plan, side, bars(), i, context));
      }
    }
  }
}

void run_group(const Json& group) {
  const RulePlan plan = RulePlan::compile(group);
  for (const std::size_t i : kIndexes) {
    (void)eval_group(plan, bars(), i, kContexts[1]);
    (void)dump_json(condition_evidence(plan, bars(), i, kContexts[1]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json submitted;
  try {
    submitted = parse_json(text);
  } catch (const Error&) {
    std::string script;  // script text is a submission too; page texts are valid UTF-8
    append_sanitized_utf8(script, text);
    submitted = Json(std::move(script));
  }
  try {
    const Json document = validate_strategy_dsl(submitted);
    run_plan(StrategyPlan::compile(document));
  } catch (const Error&) {
  }
  try {
    run_group(submitted);
  } catch (const Error&) {
  }
  return 0;
}
