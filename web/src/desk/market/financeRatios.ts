// The ratios a researcher reads first, derived from the annual statements: revenue and profit
// growth, gross and net margins, return on equity and the debt ratio, all in per cent.
import type { Statement, StatementKind, StatementTable } from "./financeStatements";

export interface RatioPoint {
  period: string;
  revenueGrowth: number | null;
  profitGrowth: number | null;
  grossMargin: number | null;
  netMargin: number | null;
  roe: number | null;
  debtRatio: number | null;
}

export const RATIO_NAMES: Record<Exclude<keyof RatioPoint, "period">, string> = {
  revenueGrowth: "营收增长",
  profitGrowth: "净利润增长",
  grossMargin: "毛利率",
  netMargin: "净利率",
  roe: "ROE",
  debtRatio: "资产负债率",
};

// Each line the ratios read, by the names the service gives it (the first found wins).
const LINES = {
  revenue: ["营业总收入", "营业收入"],
  cost: ["营业成本", "营业总成本"],
  profit: ["归属于母公司所有者的净利润", "归属于母公司股东的净利润", "净利润"],
  equity: ["归属于母公司所有者权益合计", "归属于母公司股东权益合计", "所有者权益（或股东权益）合计", "所有者权益合计"],
  assets: ["资产合计", "资产总计"],
  liabilities: ["负债合计"],
} as const;

type Line = keyof typeof LINES;
const LINE_STATEMENT: Record<Line, StatementKind> = {
  revenue: "benefit", cost: "benefit", profit: "benefit", equity: "debt", assets: "debt", liabilities: "debt",
};

/** A line's name without the service's markers ("*", "其中：", "加：") and blanks. */
export function lineName(name: string): string {
  return name.replace(/^[*\s]+/, "").replace(/^(其中|加|减)[：:]/, "").replace(/\s+/g, "");
}

function lineValues(table: StatementTable | undefined, names: readonly string[]): Map<string, number | null> {
  const out = new Map<string, number | null>();
  if (!table) return out;
  const item = names.map((n) => table.items.find((i) => lineName(i.name) === n)).find(Boolean);
  if (item) table.periods.forEach((p, k) => out.set(p, item.values[k] ?? null));
  return out;
}

const pct = (top: number | null | undefined, bottom: number | null | undefined) =>
  top === null || top === undefined || !bottom ? null : (top / bottom) * 100;
const growth = (now: number | null | undefined, before: number | null | undefined) =>
  now === null || now === undefined || !before ? null : ((now - before) / Math.abs(before)) * 100;

/** The ratios of each annual period the income statement holds, oldest first. */
export function financeRatios(statements: readonly Statement[]): RatioPoint[] {
  const table = (kind: StatementKind) => statements.find((s) => s.kind === kind)?.byYear;
  const values = Object.fromEntries(
    (Object.keys(LINES) as Line[]).map((line) => [line, lineValues(table(LINE_STATEMENT[line]), LINES[line])]),
  ) as Record<Line, Map<string, number | null>>;
  const periods = [...(table("benefit")?.periods ?? [])].reverse();
  return periods.map((period, i) => {
    const before = periods[i - 1];
    const get = (line: Line, p: string | undefined) => (p === undefined ? null : (values[line].get(p) ?? null));
    const revenue = get("revenue", period);
    const cost = get("cost", period);
    return {
      period,
      revenueGrowth: growth(revenue, get("revenue", before)),
      profitGrowth: growth(get("profit", period), get("profit", before)),
      grossMargin: revenue !== null && cost !== null ? pct(revenue - cost, revenue) : null,
      netMargin: pct(get("profit", period), revenue),
      roe: pct(get("profit", period), get("equity", period)),
      debtRatio: pct(get("liabilities", period), get("assets", period)),
    };
  });
}
