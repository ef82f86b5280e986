import { describe, expect, it } from "vitest";
import { horizonChartOption } from "./horizonChart";
import type { HorizonSummary } from "./signalTypes";

const colors = { up: "red", down: "green", text: "white", muted: "grey", grid: "navy", accent: "blue" };
const row = (horizon: number, hitRatePct: number, avgDirectionReturnPct: number): HorizonSummary => ({
  horizon, sampleCount: 4, hitRatePct, avgDirectionReturnPct, avgReturnPct: 0, avgMfePct: 3, avgMaePct: -2,
});

describe("horizon chart", () => {
  it("draws the hit rate on the per-cent axis and the returns on the other, one bar per horizon", () => {
    const option = horizonChartOption([row(1, 50, 1.2), row(5, 75, -0.4)], colors);
    const series = option.series as { name: string; yAxisIndex: number; data: number[] }[];
    expect(option.xAxis).toMatchObject({ data: ["1日", "5日"] });
    expect(series.map((s) => [s.name, s.yAxisIndex, s.data])).toEqual([
      ["命中率", 0, [50, 75]],
      ["平均方向收益", 1, [1.2, -0.4]],
      ["平均最大有利", 1, [3, 3]],
      ["平均最大不利", 1, [-2, -2]],
    ]);
  });
});
