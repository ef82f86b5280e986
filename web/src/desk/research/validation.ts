// A walk-forward validation as the page shows it: training and test figures side by side, the
// decay between them, and the overfitting label with what it means in plain words.
import type { BacktestResult, ValidationResult } from "@/host/documents";
import { direction, formatCount, formatNumber, formatPercent, type Direction } from "@/shell/format";

export interface ComparisonRow {
  label: string;
  train: string;
  test: string;
  trainTone?: Direction;
  testTone?: Direction;
}

type Part = Partial<BacktestResult> | null | undefined;

function usable(result: Part): result is Partial<BacktestResult> {
  return !!result && result.ok !== false;
}

const FIGURES: ReadonlyArray<{ label: string; text: (r: Partial<BacktestResult>) => string; toned?: (r: Partial<BacktestResult>) => unknown }> = [
  { label: "区间", text: (r) => `${r.startDate ?? "-"} ~ ${r.endDate ?? "-"}` },
  { label: "总收益", text: (r) => formatPercent(r.totalReturnPct), toned: (r) => r.totalReturnPct },
  { label: "基准收益", text: (r) => formatPercent(r.benchmarkReturnPct), toned: (r) => r.benchmarkReturnPct },
  { label: "超额收益", text: (r) => formatPercent(r.excessReturnPct), toned: (r) => r.excessReturnPct },
  { label: "年化收益", text: (r) => formatPercent(r.annualizedReturnPct), toned: (r) => r.annualizedReturnPct },
  { label: "最大回撤", text: (r) => formatPercent(-Math.abs(r.maxDrawdownPct ?? 0)) },
  { label: "夏普", text: (r) => formatNumber(r.sharpe) },
  { label: "盈亏比", text: (r) => formatNumber(r.profitFactor) },
  { label: "胜率", text: (r) => formatPercent(r.winRatePct).replace("+", "") },
  { label: "平仓次数", text: (r) => formatCount(r.closedTradeCount) },
];

function failureText(result: Part): string {
  return typeof result?.error === "string" && result.error ? result.error : "无有效回测";
}

function cell(result: Part, figure: (typeof FIGURES)[number]): { text: string; tone?: Direction } {
  if (!usable(result)) return { text: figure.label === "区间" ? failureText(result) : "-" };
  return { text: figure.text(result), tone: figure.toned ? direction(figure.toned(result)) : undefined };
}

export function comparisonRows(validation: ValidationResult): ComparisonRow[] {
  return FIGURES.map((figure) => {
    const train = cell(validation.trainResult, figure);
    const test = cell(validation.testResult, figure);
    return { label: figure.label, train: train.text, test: test.text, trainTone: train.tone, testTone: test.tone };
  });
}

const PLAIN_WORDS: Record<string, string> = {
  low: "验证段（策略没见过的数据）仍然有交易、收益不为负，且比训练段没有明显变差：参数不太像是只贴合了过去。股票池更大时再复核一次更稳妥。",
  medium: "验证段没有明显失效，但回撤抬升或交易次数太少，证据还不够：可以继续观察，先降低仓位，或扩大股票池、延长区间再验证。",
  high: "训练段看起来好，到了验证段收益转负、明显变差或几乎不再交易：参数很可能只是贴合了过去的行情，不宜直接使用。",
  unknown: "训练段或验证段没有形成有效回测（通常是K线不足），无法判断是否过拟合。",
};

export interface OverfitView {
  level: string;
  label: string;
  detail: string;
  plain: string;
  tone: "ok" | "warn" | "bad";
}

export function overfitView(validation: ValidationResult): OverfitView {
  const risk = validation.overfitRisk ?? { level: "unknown" };
  const level = typeof risk.level === "string" ? risk.level : "unknown";
  return {
    level,
    label: typeof risk.label === "string" ? risk.label : "样本不足",
    detail: typeof risk.detail === "string" ? risk.detail : "",
    plain: PLAIN_WORDS[level] ?? PLAIN_WORDS.unknown!,
    tone: level === "low" ? "ok" : level === "high" ? "bad" : "warn",
  };
}

/** The decay in words: how many percentage points the test period gained or lost against training. */
export function decayText(label: string, value: unknown): string {
  const n = typeof value === "number" && Number.isFinite(value) ? value : 0;
  if (n === 0) return `${label}：验证段与训练段持平`;
  return `${label}：验证段比训练段${n > 0 ? "高" : "低"} ${formatNumber(Math.abs(n))} 个百分点`;
}
