import { describe, expect, it } from "vitest";
import { deskAddress } from "./pages";

describe("deskAddress", () => {
  it.each([
    ["", { section: "data", route: [] }],
    ["#research", { section: "research", route: [] }],
    ["#strategies/backtest/stg_1/600000", { section: "strategies", route: ["backtest", "stg_1", "600000"] }],
    ["#backtest/stg_%E5%9D%87/600000", { section: "strategies", route: ["backtest", "stg_均", "600000"] }],
    ["#nowhere", { section: "data", route: [] }],
    ["#%E0%A4%A", { section: "data", route: [] }],
  ])("%s", (hash, expected) => {
    expect(deskAddress(hash)).toEqual(expected);
  });
});
