// The stock view's own logic: recent choices kept in the dashboards' state and the search box's
// order of choices.
import { describe, expect, it } from "vitest";
import type { DashboardState } from "@/host/documents";
import { recentStocks, rememberRecent, RECENT_LIMIT, searchChoices } from "./recentStocks";

describe("recent choices", () => {
  it("keep the latest first, once each, at most the limit, beside the other pools", () => {
    const state = { stockPools: [{ id: "mine", name: "我的", members: [] }] } as unknown as DashboardState;
    for (let i = 0; i < RECENT_LIMIT + 5; i++) rememberRecent(state, { code: String(600000 + i), name: `股${i}` }, 1000 + i);
    rememberRecent(state, { code: "600003", name: "股3" }, 5000);
    const recent = recentStocks(state);
    expect(recent).toHaveLength(RECENT_LIMIT);
    expect(recent.slice(0, 2).map((r) => r.code)).toEqual(["600003", "600024"]);
    expect(recent.filter((r) => r.code === "600003")).toHaveLength(1);
    expect((state.stockPools as unknown[]).length).toBe(2);
  });

  it("read nothing from a state without them or with damaged members", () => {
    expect(recentStocks(null)).toEqual([]);
    expect(recentStocks({ stockPools: [{ id: "recent-stocks", members: [null, 5, { code: "600519" }] }] } as unknown as DashboardState)).toEqual([{ code: "600519", name: "600519" }]);
  });

  it("put stored stocks before recent ones and suggestions, each code once", () => {
    const choices = searchChoices([{ code: "600519", name: "贵州茅台" }], [{ code: "000001", name: "平安银行" }], [{ code: "600519", name: "x" }, { code: "000858", name: "五粮液" }]);
    expect(choices.map((c) => c.code)).toEqual(["600519", "000001", "000858"]);
  });
});
