import { describe, expect, it } from "vitest";
import { addPlan, addPoolMember, addStockWatch, createPool, newId, typedCode, type Workspace } from "./workspace";

const empty = (): Workspace => ({ stockWatchList: [], stockPools: [], tradePlans: [], volumePriceAlerts: [] });
const member = (code: string) => ({ code, name: code, industry: "", source: "", addedAt: 1 });

describe("editing the working lists", () => {
  it.each([
    ["sh600519", "600519"],
    [" 600519.SH ", "600519"],
  ])("reads the typed code %j", (text, code) => {
    expect(typedCode(text)).toBe(code);
  });

  it.each(["60051", "", "0086600519"])("refuses the typed code %j", (text) => {
    expect(() => typedCode(text)).toThrow("股票代码应为 6 位数字");
  });

  it("refuses a stock twice in the watch list and in a pool, and a pool without a name", () => {
    const ws = empty();
    addStockWatch(ws, { code: "600519", name: "贵州茅台" });
    expect(() => addStockWatch(ws, { code: "600519", name: "贵州茅台" })).toThrow("已在自选股中");
    expect(() => createPool(ws, "  ", "", 1)).toThrow("请填写股票池名称");
    const pool = createPool(ws, "白酒", "", 1);
    addPoolMember(pool, member("600519"), 2);
    expect(() => addPoolMember(pool, member("600519"), 3)).toThrow("已在股票池“白酒”中");
    expect(pool.updatedAt).toBe(2);
  });

  it("gives identifiers the host keeps, unique even within one millisecond", () => {
    const taken = new Set([newId("plan", 5, new Set())]);
    const second = newId("plan", 5, taken);
    expect(second).not.toBe([...taken][0]);
    expect(second).toMatch(/^[A-Za-z0-9-]+$/);
    const ws = empty();
    const a = addPlan(ws, { code: "sz000001", name: "平安银行", side: "buy", entryRange: "", targetPrice: "", invalidationPrice: "", reason: "", note: "" }, 9);
    const b = addPlan(ws, { code: "000002", name: "万科A", side: "sell", entryRange: "", targetPrice: "", invalidationPrice: "", reason: "", note: "" }, 9);
    expect(a.id).not.toBe(b.id);
    expect(ws.tradePlans.map((p) => p.code)).toEqual(["000002", "000001"]);
  });
});
