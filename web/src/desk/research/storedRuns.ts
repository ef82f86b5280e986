// The stored backtest runs as the research section shows them: the list's columns, a run's
// label, and two runs side by side (figures in two columns, the second curve on the first's scale).
import type { Column } from "@/components/table";
import type { BacktestResult, EquityPoint, StoredRunSummary } from "@/host/documents";
import { direction, type Direction } from "@/shell/format";
import { backtestFigures } from "../strategies/backtestSummary";

/** "策略 · 600001 名称" for a single-stock run, "策略 · 全市场 12 只" for a market run. */
export interface RunIdentity {
  scope: string;
  code?: string;
  name?: string | null;
  strategyName?: string | null;
  symbolCount?: number | null;
}

export function runLabel(run: RunIdentity): string {
  const strategy = run.strategyName || "（未命名策略）";
  if (run.scope === "market") return `${strategy} · 全市场${run.symbolCount ? ` ${run.symbolCount} 只` : ""}`;
  return `${strategy} · ${run.code ?? ""}${run.name && run.name !== run.code ? " " + run.name : ""}`;
}

export const STORED_RUN_COLUMNS: Column<StoredRunSummary>[] = [
  { key: "createdAt", title: "保存时间", kind: "date", width: 130 },
  { key: "scope", title: "范围", width: 64, format: (v) => (v === "market" ? "全市场" : "单股") },
  { key: "strategyName", title: "策略", format: (_v, row) => runLabel(row) },
  { key: "startDate", title: "区间", width: 190, format: (_v, row) => `${row.startDate} ~ ${row.endDate}` },
  { key: "totalReturnPct", title: "总收益", kind: "percent", width: 90, tone: direction },
  { key: "excessReturnPct", title: "超额", kind: "percent", width: 90, tone: direction },
  { key: "maxDrawdownPct", title: "最大回撤", kind: "percent", width: 90, format: (v) => (typeof v === "number" ? `-${Math.abs(v).toFixed(2)}%` : "-") },
  { key: "sharpe", title: "夏普", kind: "number", width: 70 },
  { key: "tradeCount", title: "成交", kind: "number", width: 64 },
  { key: "datasetVersion", title: "数据版本", hidden: true },
  { key: "runId", title: "运行", hidden: true },
];

export interface ComparedFigure {
  label: string;
  first: string;
  second: string;
  firstTone?: Direction;
  secondTone?: Direction;
}

/** The figures of both runs, row by row in the order a single run shows them. */
export function comparedFigures(first: BacktestResult, second: BacktestResult): ComparedFigure[] {
  const others = backtestFigures(second);
  return backtestFigures(first).map((figure, i) => {
    const other = others[i];
    return { label: figure.label, first: figure.value, second: other?.value ?? "-", firstTone: figure.tone, secondTone: other?.tone };
  });
}

/**
 * The second run's equity on the first run's scale (as if it had started with the same cash), so
 * that the curves of runs with different initial cash can be overlaid.
 */
export function curveOnScaleOf(curve: readonly EquityPoint[], cash: number, scaleCash: number): EquityPoint[] {
  if (!(cash > 0) || !(scaleCash > 0) || cash === scaleCash) return [...curve];
  const factor = scaleCash / cash;
  return curve.map((p) => ({ date: p.date, equity: p.equity * factor }));
}

/** The offset to show after the run at the end of a page was deleted: the page before when it emptied. */
export function offsetAfterDelete(offset: number, limit: number, totalAfter: number): number {
  if (offset < totalAfter || offset === 0) return offset;
  return Math.max(0, offset - limit);
}
