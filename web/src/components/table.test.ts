// The data table's pure logic: sort order, filtering, CSV text and the visible row window.
import { describe, expect, it } from "vitest";
import { cellText, filterRows, nextSort, rowWindow, sortRows, toCsv, type Column } from "./table";

interface Stock {
  code: string;
  name: string;
  close?: number | null;
  changePct?: number;
  side?: string;
}

const code: Column<Stock> = { key: "code", title: "代码" };
const name: Column<Stock> = { key: "name", title: "名称" };
const close: Column<Stock> = { key: "close", title: "收盘", kind: "price" };
const side: Column<Stock> = { key: "side", title: "方向", format: (v) => (v === "buy" ? "买入" : "卖出") };

const rows: Stock[] = [
  { code: "600010", name: "包钢股份", close: 2.5, side: "buy" },
  { code: "000002", name: "万科A", close: 10, side: "sell" },
  { code: "600000", name: "浦发银行", close: null, side: "buy" },
  { code: "000001", name: "平安银行", close: 9.75, side: "sell" },
];
const codes = (list: Stock[]) => list.map((r) => r.code);

describe("sortRows", () => {
  it("orders numbers by value with missing values last in both directions", () => {
    expect(codes(sortRows(rows, close, "asc"))).toEqual(["600010", "000001", "000002", "600000"]);
    expect(codes(sortRows(rows, close, "desc"))).toEqual(["000002", "000001", "600010", "600000"]);
  });

  it("orders numeric text by value, not by character", () => {
    const prices: Column<Stock> = { key: "close", title: "收盘", kind: "number" };
    const text = [{ close: "9" }, { close: "10" }, { close: "2" }] as unknown as Stock[];
    expect(sortRows(text, prices, "asc").map((r) => r.close)).toEqual(["2", "9", "10"]);
  });

  it("orders Chinese text by its reading and keeps equal rows in their order", () => {
    expect(sortRows(rows, name, "asc").map((r) => r.name)).toEqual(["包钢股份", "平安银行", "浦发银行", "万科A"]);
    const same = [{ code: "b", name: "甲" }, { code: "a", name: "甲" }];
    expect(codes(sortRows(same, name, "desc"))).toEqual(["b", "a"]);
  });

  it("cycles ascending, descending and none on the same header, and restarts on another", () => {
    const asc = nextSort(null, "code");
    expect(asc).toEqual({ key: "code", direction: "asc" });
    const desc = nextSort(asc, "code");
    expect(desc).toEqual({ key: "code", direction: "desc" });
    expect(nextSort(desc, "code")).toBeNull();
    expect(nextSort(desc, "name")).toEqual({ key: "name", direction: "asc" });
  });
});

describe("filterRows", () => {
  it.each([
    ["", 4],
    ["  ", 4],
    ["银行", 2],
    ["6000", 2],
    ["万科a", 1],
    ["买入", 2],
    ["9.75", 1],
    ["不存在", 0],
  ])("query %j keeps %i rows", (query, count) => {
    expect(filterRows(rows, [code, name, close, side], query)).toHaveLength(count);
  });

  it("looks only at the columns it is given", () => {
    expect(filterRows(rows, [code], "银行")).toHaveLength(0);
  });
});

describe("toCsv", () => {
  it("writes a BOM, CRLF lines, quoted fields and plain numbers", () => {
    const tricky = [{ code: "1", name: 'A "B", C', close: 1234.5 }, { code: "2", name: "line\nbreak", close: null }];
    expect(toCsv(tricky, [code, name, close])).toBe(
      '\uFEFF代码,名称,收盘\r\n1,"A ""B"", C",1234.5\r\n2,"line\nbreak",\r\n',
    );
  });

  it("keeps text that a spreadsheet would run as a formula as text", () => {
    const hostile = [{ code: "=HYPERLINK(1)", name: "-5%" }, { code: "@x", name: "+1.2" }];
    expect(toCsv(hostile, [code, name]).split("\r\n").slice(1, 3)).toEqual(["'=HYPERLINK(1),-5%", "'@x,+1.2"]);
  });

  it("writes what a formatting column shows", () => {
    expect(toCsv(rows.slice(0, 1), [side])).toBe("\uFEFF方向\r\n买入\r\n");
  });
});

describe("cellText", () => {
  it("formats by kind and shows a dash for missing numbers", () => {
    expect(cellText(close, rows[0]!)).toBe("2.5000");
    expect(cellText(close, rows[2]!)).toBe("-");
    expect(cellText({ key: "n", title: "n", kind: "number" }, { n: 1200 })).toBe("1,200");
    expect(cellText({ key: "n", title: "n", kind: "percent" }, { n: 1.5 })).toBe("+1.50%");
  });
});

describe("rowWindow", () => {
  it.each([
    // scrollTop, viewport, rows, start, end
    [0, 280, 10000, 0, 24],
    [2800, 280, 10000, 88, 120],
    [279990, 280, 10000, 9984, 10000],
    [0, 280, 3, 0, 3],
    [-50, 280, 0, 0, 0],
  ])("at %i px over %i px of %i rows shows %i to %i", (top, viewport, count, start, end) => {
    const w = rowWindow(top, viewport, 28, count);
    expect([w.start, w.end]).toEqual([start, end]);
    expect(w.offset).toBe(start * 28);
    expect(w.total).toBe(count * 28);
  });

  it("covers the screen with room on both sides and moves only every few rows", () => {
    const starts = new Set<number>();
    for (let top = 0; top <= 28 * 1000; top += 7) {
      const w = rowWindow(top, 300, 28, 5000);
      expect(w.start).toBeLessThanOrEqual(Math.max(0, Math.floor(top / 28) - 8));
      expect(w.end).toBeGreaterThanOrEqual(Math.ceil((top + 300) / 28) + 8);
      starts.add(w.start);
    }
    expect(starts.size).toBeLessThanOrEqual(1000 / 8 + 1);
  });
});
