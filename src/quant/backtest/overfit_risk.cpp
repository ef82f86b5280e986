#include "quant/backtest/overfit_risk.h"

#include <algorithm>
#include <cmath>

#include "quant/backtest/json_fields.h"

namespace quorvane::quant::backtest {

namespace {

// Figures of the pair; returns in per cent, drawdowns absolute.
struct PairFigures {
  double train_return;
  double test_return;
  double train_drawdown;
  double test_drawdown;
  double train_closed;
  double test_closed;
  double decay() const { return test_return - train_return; }
};

struct RiskRule {
  bool (*applies)(const PairFigures&);
  const char* level;
  const char* label;
  const char* detail;
};

// First matching rule wins; the last one always applies.
const RiskRule kRiskRules[] = {
    {[](const PairFigures& f) { return f.train_return > 8 && f.test_return < 0; }, "high",
     "过拟合风险高", "训练段收益为正，但样本外转负，不能直接采用。"},
    {[](const PairFigures& f) {
       return f.decay() < -18 || (f.train_closed >= 4 && f.test_closed <= 1);
     },
     "high", "过拟合风险高", "样本外收益或交易触发明显衰减，需要扩大样本重新验证。"},
    {[](const PairFigures& f) {
       return f.test_drawdown > std::max(18.0, 1.5 * f.train_drawdown);
     },
     "medium", "过拟合风险中", "样本外回撤明显抬升，需降低仓位或收紧风控。"},
    {[](const PairFigures& f) {
       return f.test_return >= 0 && f.decay() > -12 && f.test_closed >= 2;
     },
     "low", "过拟合风险低", "样本外仍有交易和正向表现，但仍需结合更大股票池复核。"},
    {[](const PairFigures&) { return true; }, "medium", "过拟合风险中",
     "样本外没有明显失效，但交易样本仍不充分。"},
};

Json risk_json(const char* level, const char* label, const char* detail) {
  return Json{{"level", level}, {"label", label}, {"detail", detail}};
}

}  // namespace

Json overfit_risk_label(const Json& train_result, const Json& test_result) {
  if (!is_ok_result(train_result) || !is_ok_result(test_result)) {
    return risk_json("unknown", "样本不足", "训练段或验证段没有形成有效回测。");
  }
  const PairFigures figures{
      number_field(train_result, "totalReturnPct", 0.0),
      number_field(test_result, "totalReturnPct", 0.0),
      std::fabs(number_field(train_result, "maxDrawdownPct", 0.0)),
      std::fabs(number_field(test_result, "maxDrawdownPct", 0.0)),
      number_field(train_result, "closedTradeCount", 0.0),
      number_field(test_result, "closedTradeCount", 0.0),
  };
  for (const RiskRule& rule : kRiskRules) {
    if (rule.applies(figures)) return risk_json(rule.level, rule.label, rule.detail);
  }
  return nullptr;  // unreachable: the last rule always applies
}

}  // namespace quorvane::quant::backtest
