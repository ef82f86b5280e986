import { describe, expect, it } from "vitest";
import type { BacktestResult } from "@/host/documents";
import { backtestFigures, backtestOptionsJson } from "./backtestSummary";

describe("backtest summary", () => {
  it("shows the figures with signs, an unbounded profit factor and a negative drawdown", () => {
    const result = {
      totalReturnPct: 38.87, benchmarkReturnPct: -2.5, excessReturnPct: 41.37, annualizedReturnPct: 90.1,
      maxDrawdownPct: 12.3, sharpe: NaN, profitFactor: Infinity, winRatePct: 50, tradeCount: 4, exposurePct: 60,
      finalEquity: 138866.11, startDate: "2024-01-01", endDate: "2024-06-20",
    } as unknown as BacktestResult;
    const figures = Object.fromEntries(backtestFigures(result).map((f) => [f.label, f]));
    expect(figures["总收益"]).toEqual({ label: "总收益", value: "+38.87%", tone: "up" });
    expect(figures["基准收益"]?.tone).toBe("down");
    expect(figures["最大回撤"]?.value).toBe("-12.30%");
    expect(figures["夏普"]?.value).toBe("-");
    expect(figures["盈亏比"]?.value).toBe("∞");
    expect(figures["期末权益"]?.value).toBe("138,866.11");
  });

  it("leaves empty options out", () => {
    expect(backtestOptionsJson({})).toBe("{}");
    expect(backtestOptionsJson({ startDate: "2024-01-01", initialCash: 50000 })).toBe('{"startDate":"2024-01-01","initialCash":50000}');
    expect(backtestOptionsJson({ initialCash: NaN, executionRules: null, maxVolumeShare: null })).toBe("{}");
    expect(backtestOptionsJson({ executionRules: "a-share", maxVolumeShare: 0.5 })).toBe('{"executionRules":"a-share","maxVolumeShare":0.5}');
  });
});
