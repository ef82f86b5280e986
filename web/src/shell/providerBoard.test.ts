import { describe, expect, it } from "vitest";
import { readBoardRows } from "./providerBoard";

const FIELDS = { code: 12, name: 14, changePct: 3 } as const;

describe("readBoardRows", () => {
  it("maps fields, keeps text as text and reads '-' as no figure", () => {
    const text = JSON.stringify({ data: { diff: [{ f12: "BK0475", f14: "银行", f3: 1.25 }, { f12: 1, f14: "<b>x</b>", f3: "-" }, 7] } });
    expect(readBoardRows(text, FIELDS, ["code", "name"])).toEqual([
      { code: "BK0475", name: "银行", changePct: 1.25 },
      { code: "1", name: "<b>x</b>", changePct: null },
    ]);
  });

  it("reads a diff given as an object of rows", () => {
    const text = JSON.stringify({ data: { diff: { 0: { f12: "a", f14: "b", f3: 2 } } } });
    expect(readBoardRows(text, FIELDS, ["code", "name"])).toHaveLength(1);
  });

  it.each(["", "<html>", "null", '{"data":null}', '{"data":{"diff":5}}'])("refuses %j", (text) => {
    expect(() => readBoardRows(text, FIELDS, ["code", "name"])).toThrow("行情数据格式无效");
  });
});
