// The trials of an optimisation as table rows (one column per varied parameter, every score
// sortable) and the points of score against one parameter for the chart.
import type { Column } from "@/components/table";
import type { OptimizationTrial } from "@/host/documents";
import { direction, formatNumber, formatPercent } from "@/shell/format";

export type TrialRow = OptimizationTrial & Record<string, unknown>;

const PARAM = "param:";

/** The paths whose value differs between trials, in the order of the first trial. */
export function variedPaths(trials: readonly OptimizationTrial[]): string[] {
  const paths = [...new Set(trials.flatMap((t) => Object.keys(t.params ?? {})))];
  return paths.filter((p) => new Set(trials.map((t) => JSON.stringify(t.params?.[p]))).size > 1);
}

export function trialRows(trials: readonly OptimizationTrial[]): TrialRow[] {
  return trials.map((t) => {
    const row: TrialRow = { ...t };
    for (const [path, value] of Object.entries(t.params ?? {})) row[PARAM + path] = value;
    return row;
  });
}

export function trialColumns(paths: readonly string[]): Column<TrialRow>[] {
  return [
    { key: "rank", title: "排名", kind: "number", width: 56 },
    { key: "trial", title: "组", kind: "number", width: 48 },
    ...paths.map((p): Column<TrialRow> => ({ key: PARAM + p, title: p, kind: "number", format: (v) => (typeof v === "number" ? String(v) : String(v ?? "")) })),
    { key: "score", title: "得分", kind: "number", format: (v) => formatNumber(v, 4) },
    { key: "totalReturnPct", title: "总收益", kind: "percent", tone: direction },
    { key: "excessReturnPct", title: "超额", kind: "percent", tone: direction },
    { key: "maxDrawdownPct", title: "最大回撤", kind: "percent", format: (v) => formatPercent(-Math.abs(Number(v))) },
    { key: "sharpe", title: "夏普", kind: "number" },
    { key: "profitFactor", title: "盈亏比", kind: "number" },
    { key: "closedTradeCount", title: "平仓", kind: "number", width: 56 },
    { key: "tradedSymbolCount", title: "股票数", kind: "number", width: 64 },
  ];
}

export interface ScorePoint {
  value: number | string;
  score: number;
  trial: number;
}

/** Every trial's score at its value of the path, ordered by the value. */
export function scorePoints(trials: readonly OptimizationTrial[], path: string): ScorePoint[] {
  const points = trials
    .filter((t) => t.params && path in t.params)
    .map((t) => ({ value: t.params[path] as number | string, score: t.score, trial: t.trial }));
  return points.sort((a, b) => (typeof a.value === "number" && typeof b.value === "number" ? a.value - b.value : String(a.value).localeCompare(String(b.value))));
}

/** The best score at each value of the path. */
export function bestByValue(points: readonly ScorePoint[]): ScorePoint[] {
  const best = new Map<string, ScorePoint>();
  for (const p of points) {
    const key = String(p.value);
    const held = best.get(key);
    if (!held || p.score > held.score) best.set(key, p);
  }
  return [...best.values()];
}

export function paramsText(params: Record<string, unknown> | null | undefined): string {
  const entries = Object.entries(params ?? {});
  return entries.length ? entries.map(([k, v]) => `${k} = ${String(v)}`).join("；") : "原策略参数";
}
