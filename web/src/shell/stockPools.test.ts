// Stock pools read from the dashboards' state.
import { describe, expect, it } from "vitest";
import type { DashboardState } from "@/host/documents";
import { stockPools } from "./stockPools";

describe("stockPools", () => {
  it("offers the watch list and every saved pool with members, without repeated codes", () => {
    const state = {
      watchList: [],
      stockWatchList: [{ code: "600000", name: "浦发银行" }, { code: "600000", name: "浦发银行" }],
      stockPools: [
        { id: "banks", name: "银行", members: [{ code: "600000" }, { code: "000001" }] },
        { id: "empty", name: "空池", members: [] },
        { id: "odd", name: "残缺", members: "x" },
        null,
      ],
    } as unknown as DashboardState;
    expect(stockPools(state)).toEqual([
      { id: "watch-list", name: "自选股", codes: ["600000"] },
      { id: "banks", name: "银行", codes: ["600000", "000001"] },
    ]);
  });

  it("has none before the state is read", () => {
    expect(stockPools(null)).toEqual([]);
  });
});
