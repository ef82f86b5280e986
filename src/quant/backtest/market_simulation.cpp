#include "quant/backtest/market_simulation.h"

#include <algorithm>
#include <optional>

#include "quant/backtest/market_book.h"

namespace quorvane::quant::backtest {

namespace {

using strategy::BarField;
using strategy::PositionContext;

struct Candidate {
  double score;
  std::size_t stock;
};

class MarketSimulation {
 public:
  MarketSimulation(const strategy::StrategyPlan& plan, const RiskSettings& risk,
                   const std::vector<TradableStock>& stocks, const UnionCalendar& calendar,
                   const MarketSettings& settings)
      : plan_(plan), risk_(risk), stocks_(stocks), settings_(settings),
        book_(stocks, calendar, risk, settings) {}

  MarketOutcome run(StageProgress& days) {
    days.for_each(book_.day_count(), [this](std::size_t day) { run_day(day); });
    return book_.outcome();
  }

 private:
  void run_day(std::size_t day) {
    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < stocks_.size(); ++s) {
      if (book_.meet(s, day)) visit(s, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& candidate : candidates) buy(candidate);
    book_.close_day(day);
  }

  // Exit check of a held stock, or the candidate test of a flat one.
  void visit(std::size_t s, std::vector<Candidate>& candidates) {
    const strategy::PreparedBars& bars = stocks_[s].bars;
    const std::size_t i = book_.today(s);
    if (const std::optional<OpenPosition>& held = book_.position(s)) {
      if (i == 0) return;
      const strategy::ExitDecision decision = strategy::exit_decision(
          plan_, bars, i - 1, PositionContext{held->quantity, held->entry_price, held->highest});
      if (decision.exit) book_.sell(s, decision.reason + kNextOpenSuffix);
      return;  // sold or not, never a candidate today
    }
    if (i == 0 || book_.full()) return;
    if (!strategy::strategy_entry(plan_, bars, i - 1, PositionContext{})) return;
    const double score =
        strategy::strategy_score(plan_, strategy::Side::entry, bars, i - 1, PositionContext{});
    candidates.push_back(Candidate{score, s});
  }

  void buy(const Candidate& candidate) {
    const std::size_t s = candidate.stock;
    if (book_.position(s) || book_.full()) return;
    const std::optional<Fill> fill =
        plan_buy(book_.cash(), settings_.position_ratio,
                 stocks_[s].bars.column(BarField::open)[book_.today(s)], risk_);
    if (fill) book_.buy(s, *fill, kMarketEntryReason);
  }

  const strategy::StrategyPlan& plan_;
  const RiskSettings& risk_;
  const std::vector<TradableStock>& stocks_;
  const MarketSettings& settings_;
  MarketBook book_;
};

}  // namespace

MarketOutcome simulate_market(const strategy::StrategyPlan& plan, const RiskSettings& risk,
                              const std::vector<TradableStock>& stocks,
                              const UnionCalendar& calendar, const MarketSettings& settings,
                              StageProgress& days) {
  return MarketSimulation(plan, risk, stocks, calendar, settings).run(days);
}

}  // namespace quorvane::quant::backtest
