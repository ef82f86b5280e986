#include "quant/strategy/strategy_seeds.h"

#include <array>
#include <string_view>

#include "common/json.h"
#include "quant/db/transaction.h"
#include "quant/strategy/strategy_catalogue.h"

namespace quorvane::quant::strategy {
namespace {

struct RuleSeed {
  std::string_view name;
  std::string_view document;  // submitted form, normalised on insertion
};

constexpr std::array<RuleSeed, 2> kRuleSeeds = {{
    {"均线放量趋势",
     R"({"entry": {"all": [{"cross_up": ["ma5", "ma20"]}, {"gt": ["volume_ratio_20", 1.2]},
                           {"gt": ["close", "ma60"]}]},
         "exit": {"any": [{"cross_down": ["ma5", "ma20"]}, {"gte": ["drawdown_since_entry", 0.08]}]},
         "risk": {"positionRatio": 0.25, "maxPositions": 5, "stopLossPct": 0.08,
                  "takeProfitPct": 0.0, "slippageBps": 5, "commissionRate": 0.0003,
                  "stampTaxRate": 0.001}})"},
    {"趋势回踩观察",
     R"({"entry": {"all": [{"gt": ["close", "ma20"]}, {"gt": ["ma20", "ma60"]},
                           {"gt": ["volume_ratio_20", 1.05]}]},
         "exit": {"any": [{"lt": ["close", "ma20"]}, {"gte": ["drawdown_since_entry", 0.06]}]},
         "risk": {"positionRatio": 0.2, "maxPositions": 6, "stopLossPct": 0.06,
                  "takeProfitPct": 0.0, "slippageBps": 5, "commissionRate": 0.0003,
                  "stampTaxRate": 0.001}})"},
}};

bool catalogue_is_empty(const db::Connection& connection) {
  auto count = connection.prepare("SELECT COUNT(*) FROM strategies");
  count.step();
  return count.integer(0) == 0;
}

}  // namespace

void ensure_default_strategies(const db::Connection& connection,
                               std::span<const SeedStep> later_steps) {
  db::Transaction unit(connection);
  if (catalogue_is_empty(connection)) {
    for (const RuleSeed& seed : kRuleSeeds) {
      insert_strategy(connection, seed.name, parse_json(seed.document));
    }
  }
  for (SeedStep step : later_steps) step(connection);
  unit.commit();
}

}  // namespace quorvane::quant::strategy
