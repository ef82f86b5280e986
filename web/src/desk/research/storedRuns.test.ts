import { describe, expect, it } from "vitest";
import type { BacktestResult } from "@/host/documents";
import { comparedFigures, curveOnScaleOf, offsetAfterDelete, runLabel } from "./storedRuns";

const run = (figures: Partial<BacktestResult>) => ({
  totalReturnPct: 0, benchmarkReturnPct: 0, excessReturnPct: 0, annualizedReturnPct: 0, maxDrawdownPct: 0, sharpe: 0,
  profitFactor: 0, winRatePct: 0, tradeCount: 0, exposurePct: 0, finalEquity: 0, startDate: "", endDate: "", ...figures,
}) as BacktestResult;

describe("stored runs", () => {
  it("lines both runs' figures up row by row with their own tones", () => {
    const rows = comparedFigures(run({ totalReturnPct: 12.5, tradeCount: 4 }), run({ totalReturnPct: -3, tradeCount: 10 }));
    expect(rows.find((r) => r.label === "总收益")).toEqual({ label: "总收益", first: "+12.50%", second: "-3.00%", firstTone: "up", secondTone: "down" });
    expect(rows.find((r) => r.label === "交易次数")).toMatchObject({ first: "4", second: "10" });
  });

  it("puts the compared curve on the opened run's cash, leaving it alone where that cannot be done", () => {
    const curve = [{ date: "2024-01-02", equity: 1_000_000 }, { date: "2024-01-03", equity: 1_100_000 }];
    expect(curveOnScaleOf(curve, 1_000_000, 100_000).map((p) => p.equity)).toEqual([100_000, 110_000]);
    for (const [cash, scale] of [[100_000, 100_000], [0, 100_000], [1_000_000, NaN]]) {
      expect(curveOnScaleOf(curve, cash as number, scale as number)).toEqual(curve);
    }
  });

  it.each([
    [0, 50, 0, 0],
    [50, 50, 50, 0], // the second page emptied: back to the first
    [50, 50, 51, 50],
    [100, 50, 60, 50],
  ])("after a delete at offset %i (page %i, %i left) shows offset %i", (offset, limit, left, shown) => {
    expect(offsetAfterDelete(offset, limit, left)).toBe(shown);
  });

  it("labels single-stock and market runs", () => {
    expect(runLabel({ scope: "stock", code: "600001", name: "浦发", strategyName: "趋势" })).toBe("趋势 · 600001 浦发");
    expect(runLabel({ scope: "stock", code: "600001", name: "600001", strategyName: null })).toBe("（未命名策略） · 600001");
    expect(runLabel({ scope: "market", code: "MARKET", strategyName: "趋势", symbolCount: 12 })).toBe("趋势 · 全市场 12 只");
  });
});
