import { describe, expect, it } from "vitest";
import type { DashboardState } from "@/host/documents";
import { stockPoolChoices } from "./stockPools";

describe("stockPoolChoices", () => {
  it("offers the watch list and the pools with members, codes once each", () => {
    const state = {
      watchList: [],
      stockWatchList: [{ code: "600000", name: "浦发" }, { code: "600000", name: "x" }, { code: "000001" }],
      stockPools: [
        { id: "p1", name: "低估值", members: [{ code: "601318" }, { name: "no code" }] },
        { id: "p2", name: "空池", members: [] },
        { id: "p3", name: "", members: [{ code: "300750" }] },
        "junk",
      ],
    } as unknown as DashboardState;
    expect(stockPoolChoices(state)).toEqual([
      { id: "watchlist", name: "自选股", codes: ["600000", "000001"] },
      { id: "pool:p1", name: "低估值", codes: ["601318"] },
      { id: "pool:p3", name: "p3", codes: ["300750"] },
    ]);
    expect(stockPoolChoices(null)).toEqual([]);
  });
});
