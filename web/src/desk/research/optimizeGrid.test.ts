// The optimisation grid table read into the grid document.
import { describe, expect, it } from "vitest";
import { combinationCount, gridDocument, gridRows, gridValue } from "./optimizeGrid";

describe("optimisation grid", () => {
  it.each([
    ["1.2", 1.2],
    ["-3", -3],
    ["true", true],
    ["fast", "fast"],
    ["1e3", 1000],
    ["Infinity", "Infinity"],
  ])("reads %s", (text, value) => {
    expect(gridValue(text)).toBe(value);
  });

  it("reads the table, leaving out rows without a path or values and joining repeated paths", () => {
    const grid = gridDocument([
      { path: " entry.volume_ratio_20 ", valuesText: "1.05, 1.2，1.35" },
      { path: "", valuesText: "1" },
      { path: "risk.stopLossPct", valuesText: "  " },
      { path: "risk.positionRatio", valuesText: "0.15 0.25" },
      { path: "risk.positionRatio", valuesText: "0.5" },
    ]);
    expect(grid).toEqual({ "entry.volume_ratio_20": [1.05, 1.2, 1.35], "risk.positionRatio": [0.15, 0.25, 0.5] });
    expect(combinationCount(grid)).toBe(9);
    expect(combinationCount({})).toBe(1);
  });

  it("shows the host's grid as rows", () => {
    expect(gridRows({ "risk.stopLossPct": [0.05, 0.08] })).toEqual([{ path: "risk.stopLossPct", valuesText: "0.05, 0.08" }]);
    expect(gridRows(null)).toEqual([]);
  });
});
