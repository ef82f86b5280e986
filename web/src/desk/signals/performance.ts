// Signal performance as the section shows it: the horizons typed by the user, one table row per
// signal with its direction return at each horizon, and the markers of an outcome on the K-line.
import type { Column } from "@/components/table";
import type { TradeMarker } from "@/components/kline";
import { direction } from "@/shell/format";
import { SIDE_NAMES, signalStateName } from "../names";
import type { EvaluatedSignal, SignalOutcome } from "./signalTypes";

export const DEFAULT_HORIZONS_TEXT = "1 3 5 10";

/** The horizons typed with any separator as whole numbers; the host clamps and de-duplicates them. */
export function typedHorizons(text: string): number[] {
  return text
    .split(/[\s,，;；、]+/)
    .filter((t) => t.length > 0)
    .map(Number)
    .filter((n) => Number.isFinite(n))
    .map(Math.trunc);
}

export function performanceOptions(horizonsText: string, limit: number | null): Record<string, unknown> {
  const options: Record<string, unknown> = {};
  const horizons = typedHorizons(horizonsText);
  if (horizons.length) options.horizons = horizons;
  if (typeof limit === "number" && Number.isFinite(limit)) options.limit = limit;
  return options;
}

export type OutcomeRow = EvaluatedSignal & Record<`h${number}`, number | undefined>;

/** Each signal with its direction return per horizon under the key h<horizon>. */
export function outcomeRows(rows: readonly EvaluatedSignal[]): OutcomeRow[] {
  return rows.map((row) => {
    const flat: Record<string, unknown> = { ...row };
    for (const o of row.outcomes) flat[`h${o.horizon}`] = o.directionReturnPct;
    return flat as OutcomeRow;
  });
}

export function outcomeColumns(horizons: readonly number[]): Column<OutcomeRow>[] {
  return [
    { key: "date", title: "信号日", width: 100 },
    { key: "code", title: "代码", width: 80 },
    { key: "name", title: "名称", width: 100 },
    { key: "strategyName", title: "策略", width: 140 },
    { key: "side", title: "方向", width: 60, format: (v) => SIDE_NAMES[String(v)] ?? String(v), tone: (v) => (v === "buy" ? "up" : "down") },
    { key: "confidence", title: "置信度", kind: "number", width: 80 },
    { key: "state", title: "状态", width: 80, format: signalStateName },
    ...horizons.map((h): Column<OutcomeRow> => ({ key: `h${h}`, title: `${h}日方向收益`, kind: "percent", tone: direction })),
  ];
}

/** The signal's entry and its exit at the horizon, as K-line markers; none without an outcome. */
export function outcomeMarkers(row: EvaluatedSignal, horizon: number): TradeMarker[] {
  const outcome: SignalOutcome | undefined = row.outcomes.find((o) => o.horizon === horizon);
  if (!outcome) return [];
  const entry = row.side === "sell" ? "sell" : "buy";
  const exit = entry === "buy" ? "sell" : "buy";
  return [
    { date: row.date, side: entry, price: outcome.entryClose },
    { date: outcome.date, side: exit, price: outcome.exitClose },
  ];
}

/** The bars around a signal's outcome: `before` bars ahead of the signal, `after` beyond the latest outcome. */
export function outcomeWindow<B extends { date: string }>(bars: readonly B[], row: EvaluatedSignal, before = 60, after = 20): B[] {
  const start = bars.findIndex((b) => b.date >= row.date);
  if (start < 0) return [];
  const lastExit = row.outcomes.reduce((d, o) => (o.date > d ? o.date : d), row.date);
  let end = bars.findIndex((b) => b.date > lastExit);
  if (end < 0) end = bars.length;
  return bars.slice(Math.max(0, start - before), Math.min(bars.length, end + after));
}
