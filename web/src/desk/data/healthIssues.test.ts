import { describe, expect, it } from "vitest";
import { issueReasons } from "./healthIssues";

describe("issueReasons", () => {
  it.each([
    [{ code: "1", name: "a", rows: 12 }, ["K线过少（12 根）"]],
    [{ code: "1", name: "a", rows: 300, weekdayGapCount: 2, badOhlcRows: 1 }, ["长缺口 2 处", "OHLC 异常 1 行"]],
    [{ code: "1", name: "a", rows: 300, negativeVolumeRows: 3 }, ["负成交量 3 行"]],
    [{ code: "1", name: "a", rows: 300 }, ["需复核"]],
  ])("%o", (issue, reasons) => {
    expect(issueReasons(issue)).toEqual(reasons);
  });
});
