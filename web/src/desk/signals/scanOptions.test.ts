import { describe, expect, it } from "vitest";
import { emptyScanForm, scanBlocker, scanOptions, type ScanForm, type ScanSources } from "./scanOptions";
import type { DashboardState } from "@/host/documents";
import { stockPools } from "@/shell/stockPools";
import { holdingsChoices, paperAccountOf } from "./universe";

const sources: ScanSources = {
  pools: [{ id: "p1", name: "银行", codes: ["600000", "000001"] }, { id: "empty", name: "空池", codes: [] }],
  holdings: [
    { id: "paper:pa1", name: "模拟账户 · A", quantities: { "600519": 200 } },
    { id: "manual:mp1", name: "真实持仓 · B", quantities: {} },
  ],
};
const form = (change: Partial<ScanForm>): ScanForm => ({ ...emptyScanForm(), limit: null, ...change });

describe("scan options", () => {
  it.each<[string, Partial<ScanForm>, Record<string, unknown>]>([
    ["every stored stock", {}, {}],
    ["typed codes", { universe: "list", codesText: "600000，sh600519 bad" }, { codes: ["600000", "sh600519", "bad"] }],
    ["a pool's members", { universe: "pool", poolId: "p1" }, { codes: ["600000", "000001"] }],
    ["the stocks a book holds, with their quantities", { universe: "held", holdingsId: "paper:pa1" }, { codes: ["600519"], positionQuantities: { "600519": 200 } }],
    ["any universe with a book's quantities", { holdingsId: "paper:pa1" }, { positionQuantities: { "600519": 200 } }],
    ["limit and end date", { limit: 300, endDate: "2023-06-30" }, { limit: 300, endDate: "2023-06-30" }],
  ])("%s", (_name, change, expected) => {
    expect(scanOptions(form(change), sources)).toEqual(expected);
  });

  // An empty list would make the host scan every stored stock: the form must refuse it first.
  it.each<[Partial<ScanForm>, string]>([
    [{}, ""],
    [{ universe: "list", codesText: " , " }, "请输入股票代码"],
    [{ universe: "pool", poolId: "empty" }, "股票池为空"],
    [{ universe: "pool", poolId: "gone" }, "股票池为空"],
    [{ universe: "held", holdingsId: "" }, "请在“持仓数量取自”中选择账户"],
    [{ universe: "held", holdingsId: "manual:mp1" }, "所选账户没有持仓"],
  ])("blocks %o", (change, text) => {
    expect(scanBlocker(form(change), sources)).toBe(text);
  });
});

describe("universe sources", () => {
  it("reads the watch list and the pools of a dashboard state, skipping what is malformed", () => {
    const state = {
      stockWatchList: [{ code: "600519", name: "茅台" }, "junk"],
      stockPools: [{ id: "bank", name: "银行", members: [{ code: "600000" }, { name: "no code" }] }, { name: "no id" }, 7],
    };
    expect(stockPools(state as unknown as DashboardState)).toEqual([
      { id: "watch-list", name: "自选股", codes: ["600519"] },
      { id: "bank", name: "银行", codes: ["600000"] },
    ]);
    expect(stockPools(null)).toEqual([]);
    expect(stockPools({ stockPools: "x" } as unknown as DashboardState)).toEqual([]);
  });

  it("takes each book's positions as quantities by code", () => {
    const paper = [{ id: "pa1", name: "A", positions: [{ code: "600519", quantity: 200 }, { code: "000001", quantity: 300 }] }];
    const manual = [{ id: "mp1", name: "B", positions: [] }];
    expect(holdingsChoices(paper, manual)).toEqual([
      { id: "paper:pa1", name: "模拟账户 · A", quantities: { "600519": 200, "000001": 300 } },
      { id: "manual:mp1", name: "真实持仓 · B", quantities: {} },
    ]);
    expect(["paper:pa1", "manual:mp1", ""].map(paperAccountOf)).toEqual(["pa1", "", ""]);
  });
});
