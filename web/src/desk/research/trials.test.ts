// Optimisation trials as rows and chart points.
import { describe, expect, it } from "vitest";
import type { OptimizationTrial } from "@/host/documents";
import { bestByValue, paramsText, scorePoints, trialRows, variedPaths } from "./trials";

const trial = (n: number, params: Record<string, number>, score: number) => ({ rank: n, trial: n, params, score }) as OptimizationTrial;
const TRIALS = [
  trial(1, { "entry.volume_ratio_20": 1.2, "risk.stopLossPct": 0.05, "risk.positionRatio": 0.25 }, 3),
  trial(2, { "entry.volume_ratio_20": 1.05, "risk.stopLossPct": 0.05, "risk.positionRatio": 0.25 }, -1),
  trial(3, { "entry.volume_ratio_20": 1.05, "risk.stopLossPct": 0.08, "risk.positionRatio": 0.25 }, 2),
];

describe("optimisation trials", () => {
  it("names the parameters that vary and spreads them into columns", () => {
    expect(variedPaths(TRIALS)).toEqual(["entry.volume_ratio_20", "risk.stopLossPct"]);
    expect(trialRows(TRIALS)[0]).toMatchObject({ "param:risk.stopLossPct": 0.05, score: 3 });
  });

  it("orders scores by the parameter and keeps the best at each value", () => {
    const points = scorePoints(TRIALS, "entry.volume_ratio_20");
    expect(points.map((p) => [p.value, p.score])).toEqual([[1.05, -1], [1.05, 2], [1.2, 3]]);
    expect(bestByValue(points).map((p) => p.trial)).toEqual([3, 1]);
  });

  it("writes a parameter set in words", () => {
    expect(paramsText({ "risk.stopLossPct": 0.05 })).toBe("risk.stopLossPct = 0.05");
    expect(paramsText({})).toBe("原策略参数");
  });
});
