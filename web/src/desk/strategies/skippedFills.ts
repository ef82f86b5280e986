// The fills the A-share execution rules refused, as a run's result shows them: a count for each
// reason (every reason shown, zero included, so a person sees what was checked) and the table.
import type { Column } from "@/components/table";
import type { SkippedFill, SkippedFills } from "@/host/documents";

interface ReasonRow {
  countKey: keyof SkippedFills["counts"];
  reason: string; // as the items name it
  label: string;
  explained: string;
}

const REASONS: readonly ReasonRow[] = [
  { countKey: "limitUp", reason: "limit-up", label: "涨停未买入", explained: "成交日开盘价不低于涨停价，买单无法成交" },
  { countKey: "limitDown", reason: "limit-down", label: "跌停未卖出", explained: "成交日开盘价不高于跌停价，卖单无法成交，持仓保留并于下一交易日再卖" },
  { countKey: "suspended", reason: "suspended", label: "停牌", explained: "成交日无成交量或无K线" },
  { countKey: "volumeCap", reason: "volume-cap", label: "成交量上限", explained: "委托超过成交日成交量的上限占比，按整手削减或不成交" },
];

export interface SkippedCount {
  label: string;
  count: number;
  explained: string;
}

function whole(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The skipped fills of a result, or null when the run did not use the rules (nothing to draw). */
export function skippedFillsOf(result: { skippedFills?: unknown } | null | undefined): SkippedFills | null {
  const skipped = result?.skippedFills;
  if (typeof skipped !== "object" || skipped === null) return null;
  const { counts, items } = skipped as Partial<SkippedFills>;
  return {
    counts: typeof counts === "object" && counts !== null ? counts : {},
    items: Array.isArray(items) ? items : [],
  };
}

export function skippedCounts(skipped: SkippedFills): SkippedCount[] {
  return REASONS.map((r) => ({ label: r.label, count: whole(skipped.counts[r.countKey]), explained: r.explained }));
}

export function reasonLabel(reason: unknown): string {
  return REASONS.find((r) => r.reason === reason)?.label ?? String(reason ?? "");
}

export function skippedTotal(skipped: SkippedFills): number {
  return skippedCounts(skipped).reduce((sum, c) => sum + c.count, 0);
}

export const SKIPPED_FILL_COLUMNS: Column<SkippedFill>[] = [
  { key: "date", title: "成交日", width: 100 },
  { key: "code", title: "代码", width: 80 },
  { key: "side", title: "方向", width: 60, format: (v) => (v === "buy" ? "买入" : v === "sell" ? "卖出" : String(v ?? "")), tone: (v) => (v === "buy" ? "up" : "down") },
  { key: "reason", title: "原因", width: 110, format: reasonLabel },
  { key: "requestedShares", title: "委托股数", kind: "number" },
  { key: "filledShares", title: "成交股数", kind: "number" },
];
