// The best trial of an optimisation as figures.
import type { OptimizationTrial } from "@/host/documents";
import { direction, formatCount, formatNumber, formatPercent } from "@/shell/format";
import type { Figure } from "../strategies/backtestSummary";

export function bestTrialFigures(best: OptimizationTrial): Figure[] {
  return [
    { label: "得分", value: formatNumber(best.score, 4) },
    { label: "总收益", value: formatPercent(best.totalReturnPct), tone: direction(best.totalReturnPct) },
    { label: "超额收益", value: formatPercent(best.excessReturnPct), tone: direction(best.excessReturnPct) },
    { label: "最大回撤", value: formatPercent(-Math.abs(best.maxDrawdownPct)), tone: "down" },
    { label: "夏普", value: formatNumber(best.sharpe) },
    { label: "盈亏比", value: formatNumber(best.profitFactor) },
    { label: "平仓次数", value: formatCount(best.closedTradeCount) },
    { label: "区间", value: `${best.startDate || "-"} ~ ${best.endDate || "-"}` },
  ];
}
