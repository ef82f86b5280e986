import { describe, expect, it } from "vitest";
import { readEtfBoard, readEtfCache, toggleEtfWatch, ETF_WATCH_CAP } from "./etfBoard";

const ANSWER = JSON.stringify({
  rc: 0, rt: 6, svr: 177617938, lt: 1, full: 1, dlmkts: "",
  data: { total: 2, diff: [{ f2: 3.912, f3: 0.85, f6: 5.3e9, f12: "510300", f14: "沪深300ETF" }, { f2: "-", f3: "-", f6: "-", f12: "159915", f14: "创业板ETF" }] },
});

describe("the ETF board", () => {
  it("reads the quotes, '-' as no figure, and an empty list as no rows", () => {
    expect(readEtfBoard(ANSWER)).toEqual([
      { code: "510300", name: "沪深300ETF", price: 3.912, changePct: 0.85, amount: 5.3e9 },
      { code: "159915", name: "创业板ETF", price: null, changePct: null, amount: null },
    ]);
    expect(readEtfBoard('{"rc":0,"data":null}')).toEqual([]);
  });

  it.each([
    ["", "ETF 行情数据格式无效"],
    ["<html>", "ETF 行情返回了网页而不是数据"],
    ['{"rc":100,"data":null}', "ETF 行情服务拒绝了请求（rc=100）"],
  ])("refuses %j", (text, message) => {
    expect(() => readEtfBoard(text)).toThrow(message);
  });

  it.each([
    [{ data: { savedAt: "2026-12-18T15:00:00", rows: [{ code: "510300" }], watchList: [{ code: "510300", name: "沪深300ETF", market: "SH" }] } }, 1, 1],
    [{ data: { items: [{ code: "510300" }, 5] } }, 1, 0], // an older cache kept its rows under items
    [{ data: null }, null, null],
  ])("reads the stored cache %j", (answer, rows, watched) => {
    const doc = readEtfCache(answer);
    expect(doc?.rows.length ?? null).toBe(rows);
    expect(doc?.watchList.length ?? null).toBe(watched);
  });

  it("toggles an ETF in the watch list with its market, up to the cache's cap", () => {
    const once = toggleEtfWatch([], { code: "159915", name: "创业板ETF" });
    expect(once).toEqual([{ code: "159915", name: "创业板ETF", market: "SZ" }]);
    expect(toggleEtfWatch(once, { code: "159915", name: "创业板ETF" })).toEqual([]);
    const full = Array.from({ length: ETF_WATCH_CAP }, (_, i) => ({ code: String(510000 + i), name: "", market: "SH" }));
    expect(() => toggleEtfWatch(full, { code: "588000", name: "科创50ETF" })).toThrow("ETF 自选最多 300 只");
  });
});
