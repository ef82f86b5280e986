import { describe, expect, it } from "vitest";
import { marketOptionsJson, typedCodes, type MarketForm } from "./marketOptions";

const base: MarketForm = {
  universe: "all", codesText: "", poolCodes: [], maxPositions: null, positionRatio: null, initialCash: null, startDate: "", endDate: null,
  executionRules: null, maxVolumeShare: null,
};

describe("market options", () => {
  it("reads codes typed with any separator", () => {
    expect(typedCodes(" 600000,000001，sh600519\n300750；002594 ")).toEqual(["600000", "000001", "sh600519", "300750", "002594"]);
  });

  it.each([
    [base, "{}"],
    [{ ...base, universe: "list", codesText: "600000 000001" }, '{"codes":["600000","000001"]}'],
    [{ ...base, codesText: "600000", poolCodes: ["000001"] }, "{}"],
    [{ ...base, universe: "pool", poolCodes: ["600000", "000001"] }, '{"codes":["600000","000001"]}'],
    [{ ...base, maxPositions: 5, positionRatio: 0.2, initialCash: NaN, startDate: "2024-01-01" }, '{"maxPositions":5,"positionRatio":0.2,"startDate":"2024-01-01"}'],
  ] as const)("%o", (form, json) => {
    expect(marketOptionsJson(form as MarketForm)).toBe(json);
  });
});
