import { describe, expect, it } from "vitest";
import { outcomeColumns, outcomeMarkers, outcomeRows, outcomeWindow, performanceOptions, typedHorizons } from "./performance";
import type { EvaluatedSignal, SignalOutcome } from "./signalTypes";

const outcome = (horizon: number, date: string, directionReturnPct: number): SignalOutcome => ({
  horizon, date, entryClose: 10, exitClose: 10.4, returnPct: 4, directionReturnPct, mfePct: 10, maePct: -5, hit: directionReturnPct > 0,
});
const signal = (side: "buy" | "sell", outcomes: SignalOutcome[]): EvaluatedSignal => ({
  id: "sig1", strategyId: "s", strategyName: "S", code: "600000", name: "浦发", date: "2023-01-05", side, state: "expired",
  confidence: 70, evidence: [], invalidation: { type: "price", text: "" }, expiresAt: "2023-01-08", createdAt: "", outcomes,
});

describe("performance", () => {
  it.each<[string, number[]]>([
    ["1 3 5 10", [1, 3, 5, 10]],
    ["0，5,5; 100 x 2.7", [0, 5, 5, 100, 2]],
    ["  ", []],
  ])("reads the horizons %j", (text, horizons) => {
    expect(typedHorizons(text)).toEqual(horizons);
  });

  it("leaves the horizons to the host's default when none is typed", () => {
    expect(performanceOptions("", null)).toEqual({});
    expect(performanceOptions("3 7", 500)).toEqual({ horizons: [3, 7], limit: 500 });
  });

  it("puts each horizon's direction return in a column of its own, blank where there is no outcome", () => {
    const [row] = outcomeRows([signal("buy", [outcome(1, "2023-01-06", 1.5)])]);
    const columns = outcomeColumns([1, 3]);
    expect(columns.slice(-2).map((c) => [c.key, c.title])).toEqual([["h1", "1日方向收益"], ["h3", "3日方向收益"]]);
    expect(row?.h1).toBe(1.5);
    expect(row?.h3).toBeUndefined();
  });

  it.each<["buy" | "sell", string, string]>([
    ["buy", "buy", "sell"],
    ["sell", "sell", "buy"],
  ])("marks a %s signal's entry and its exit at the horizon", (side, entry, exit) => {
    const row = signal(side, [outcome(1, "2023-01-06", 1), outcome(3, "2023-01-10", 2)]);
    expect(outcomeMarkers(row, 3)).toEqual([
      { date: "2023-01-05", side: entry, price: 10 },
      { date: "2023-01-10", side: exit, price: 10.4 },
    ]);
    expect(outcomeMarkers(row, 5)).toEqual([]);
  });

  it("cuts the bars around the signal and its latest outcome", () => {
    const bars = ["01-02", "01-03", "01-04", "01-05", "01-06", "01-09", "01-10", "01-11", "01-12"].map((d) => ({ date: `2023-${d}` }));
    const row = signal("buy", [outcome(3, "2023-01-10", 2)]);
    expect(outcomeWindow(bars, row, 1, 1).map((b) => b.date)).toEqual(["2023-01-04", "2023-01-05", "2023-01-06", "2023-01-09", "2023-01-10", "2023-01-11"]);
    expect(outcomeWindow(bars.slice(0, 2), row)).toEqual([]);
  });
});
