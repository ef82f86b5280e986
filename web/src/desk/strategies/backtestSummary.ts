// The figures of a backtest as the sections show them, from one result document.
import type { BacktestResult } from "@/host/documents";
import { putSet } from "../optionsDocument";
import { EXECUTION_OPTION_KEYS, type ExecutionForm } from "./vocabulary";
import { direction, formatMoney, formatNumber, formatPercent, formatCount, type Direction } from "@/shell/format";

export interface Figure {
  label: string;
  value: string;
  tone?: Direction;
}

export function backtestFigures(result: BacktestResult): Figure[] {
  return [
    { label: "总收益", value: formatPercent(result.totalReturnPct), tone: direction(result.totalReturnPct) },
    { label: "基准收益", value: formatPercent(result.benchmarkReturnPct), tone: direction(result.benchmarkReturnPct) },
    { label: "超额收益", value: formatPercent(result.excessReturnPct), tone: direction(result.excessReturnPct) },
    { label: "年化收益", value: formatPercent(result.annualizedReturnPct), tone: direction(result.annualizedReturnPct) },
    { label: "最大回撤", value: formatPercent(-Math.abs(result.maxDrawdownPct)), tone: "down" },
    { label: "夏普", value: formatNumber(result.sharpe) },
    { label: "盈亏比", value: Number.isFinite(result.profitFactor) ? formatNumber(result.profitFactor) : "∞" },
    { label: "胜率", value: formatPercent(result.winRatePct).replace("+", "") },
    { label: "交易次数", value: formatCount(result.tradeCount) },
    { label: "持仓占比", value: formatPercent(result.exposurePct).replace("+", "") },
    { label: "期末权益", value: formatMoney(result.finalEquity) },
    { label: "区间", value: `${result.startDate} ~ ${result.endDate}` },
  ];
}

/** The options document of a single-stock backtest; empty fields keep the host's defaults. */
export function backtestOptionsJson(options: { startDate?: string | null; endDate?: string | null; initialCash?: number | null } & Partial<ExecutionForm>): string {
  const document: Record<string, unknown> = {};
  putSet(document, options, ["startDate", "endDate", "initialCash", ...EXECUTION_OPTION_KEYS]);
  return JSON.stringify(document);
}
