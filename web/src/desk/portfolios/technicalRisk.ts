// A position's technical risk snapshot in Chinese: level, verdict, indicators with their decimals.
import { formatNumber, formatPercent } from "@/shell/format";
import type { TechnicalRiskSnapshot } from "./portfolioTypes";

export const RISK_LEVEL_NAMES: Record<string, string> = { high: "高风险", medium: "中风险", low: "低风险", unknown: "未知" };
export const TREND_NAMES: Record<string, string> = {
  bearish: "空头",
  weak: "转弱",
  bullish: "偏强",
  neutral: "中性",
  data_pending: "数据不足",
};
export const RISK_SIDE_NAMES: Record<string, string> = { sell: "倾向卖出", buy: "倾向买入", hold: "继续持有" };

export interface IndicatorItem {
  label: string;
  value: string;
}

const INDICATORS: ReadonlyArray<[key: string, label: string, show: (v: unknown) => string]> = [
  ["close", "收盘", (v) => formatNumber(v, 2)],
  ["ma5", "MA5", (v) => formatNumber(v, 2)],
  ["ma10", "MA10", (v) => formatNumber(v, 2)],
  ["ma20", "MA20", (v) => formatNumber(v, 2)],
  ["ma60", "MA60", (v) => formatNumber(v, 2)],
  ["macdDif", "DIF", (v) => formatNumber(v, 4)],
  ["macdDea", "DEA", (v) => formatNumber(v, 4)],
  ["macdHist", "MACD柱", (v) => formatNumber(v, 4)],
  ["kdjK", "K", (v) => formatNumber(v, 2)],
  ["kdjD", "D", (v) => formatNumber(v, 2)],
  ["kdjJ", "J", (v) => formatNumber(v, 2)],
  ["wr14", "W&R14", (v) => formatNumber(v, 2)],
  ["volumeRatio20", "量比20", (v) => formatNumber(v, 2)],
  ["return20Pct", "20日涨幅", (v) => formatPercent(v)],
  ["drawdown20Pct", "20日回撤", (v) => formatPercent(v)],
  ["range20Low", "20日低", (v) => formatNumber(v, 2)],
  ["range20High", "20日高", (v) => formatNumber(v, 2)],
];

/** The indicators the snapshot carries, in a fixed order; a missing value shows "-". */
export function indicatorItems(risk: TechnicalRiskSnapshot): IndicatorItem[] {
  const values = risk.indicators ?? {};
  return INDICATORS.filter(([key]) => key in values).map(([key, label, show]) => ({ label, value: show(values[key]) }));
}

/** The verdict in one line: level, score, suggested side and trend. */
export function riskVerdict(risk: TechnicalRiskSnapshot): string {
  if (risk.available !== true) return risk.summary || "暂无技术面风控结论";
  const level = RISK_LEVEL_NAMES[risk.level ?? ""] ?? risk.level;
  const side = RISK_SIDE_NAMES[risk.signalSide ?? ""] ?? risk.signalSide;
  const trend = TREND_NAMES[risk.trendState ?? ""] ?? risk.trendState;
  return `${level} · 风险分 ${risk.score ?? 0} · ${side} · 趋势${trend}`;
}

/** The colour of a level: high is bad, medium a warning, the rest fine. */
export function riskTone(level: unknown): "ok" | "warn" | "bad" {
  return level === "high" ? "bad" : level === "medium" ? "warn" : "ok";
}
