// The capital view's chart series: the boards with the largest inflows and outflows over one,
// five and ten days, and the ranked futures members' positions over days.
import type { ChartSeries } from "@/components/seriesChart";
import type { BoardFlow } from "../market/boardFlows";
import type { RankingDay } from "../market/futuresRanking";

export const BOARDS_EACH_SIDE = 8;

/** The boards of the largest inflow and of the largest outflow today, inflows first. */
export function extremeBoards(rows: readonly BoardFlow[], each = BOARDS_EACH_SIDE): BoardFlow[] {
  const ranked = rows.filter((r) => r.main1 !== null).sort((a, b) => (b.main1 as number) - (a.main1 as number));
  if (ranked.length <= each * 2) return ranked;
  return [...ranked.slice(0, each), ...ranked.slice(-each)];
}

export function boardSeries(rows: readonly BoardFlow[], colors: { muted: string; accent: string }): ChartSeries[] {
  return [
    { name: "今日主力", kind: "bar", values: rows.map((r) => r.main1), signed: true },
    { name: "5日主力", kind: "bar", values: rows.map((r) => r.main5), color: colors.muted },
    { name: "10日主力", kind: "bar", values: rows.map((r) => r.main10), color: colors.accent },
  ];
}

export function rankingSeries(days: readonly RankingDay[], colors: { up: string; down: string }): ChartSeries[] {
  return [
    { name: "前列会员多单", kind: "line", values: days.map((d) => d.long), color: colors.up },
    { name: "前列会员空单", kind: "line", values: days.map((d) => d.short), color: colors.down },
    { name: "净多单", kind: "bar", values: days.map((d) => d.net), signed: true },
  ];
}
