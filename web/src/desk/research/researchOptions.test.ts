// Options documents of optimisations and validations.
import { describe, expect, it } from "vitest";
import { optimizeOptionsJson, validateOptionsJson, type ResearchForm } from "./researchOptions";

const form: ResearchForm = {
  strategyId: "stg_1", scope: "stock", code: "600000", universe: "pool", codesText: "", poolCodes: ["000001", "600519"],
  initialCash: 200000, startDate: "", endDate: null, maxSymbols: 60, maxPositions: null, positionRatio: 0.2,
  executionRules: null, maxVolumeShare: null,
};

describe("research options", () => {
  it.each([
    ["one stock, the default grid", form, [], null,
      { scope: "stock", code: "600000", initialCash: 200000, objective: "balanced" }],
    ["a market pool with a grid and a cap", { ...form, scope: "market" }, [{ path: "risk.stopLossPct", valuesText: "0.05 0.08" }], 24,
      { scope: "market", codes: ["000001", "600519"], maxSymbols: 60, positionRatio: 0.2, initialCash: 200000, grid: { "risk.stopLossPct": [0.05, 0.08] }, objective: "balanced", maxTrials: 24 }],
    ["every stored stock", { ...form, scope: "market", universe: "all", maxSymbols: null, positionRatio: null, initialCash: null }, [], null,
      { scope: "market", objective: "balanced" }],
    ["one stock under the A-share rules, passed to every trial", { ...form, executionRules: "a-share", maxVolumeShare: 0.1 }, [], null,
      { scope: "stock", code: "600000", initialCash: 200000, executionRules: "a-share", maxVolumeShare: 0.1, objective: "balanced" }],
  ] as const)("optimises %s", (_name, f, rows, cap, document) => {
    expect(JSON.parse(optimizeOptionsJson(f as ResearchForm, rows, "balanced", cap))).toEqual(document);
  });

  it("validates with a ratio or a split date", () => {
    expect(JSON.parse(validateOptionsJson(form, { trainRatio: 0.6, splitDate: null }))).toEqual({ scope: "stock", code: "600000", initialCash: 200000, trainRatio: 0.6 });
    expect(JSON.parse(validateOptionsJson({ ...form, endDate: "2024-12-31" }, { trainRatio: null, splitDate: "2024-06-01" })))
      .toEqual({ scope: "stock", code: "600000", initialCash: 200000, endDate: "2024-12-31", splitDate: "2024-06-01" });
  });
});
