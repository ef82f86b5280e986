// The capital view's own logic: the trading days whose futures rankings are published and the
// boards of the largest flows.
import { describe, expect, it } from "vitest";
import { publishedTradingDays } from "./tradingDays";
import { extremeBoards } from "./capitalView";
import type { BoardFlow } from "../market/boardFlows";

describe("published trading days", () => {
  it.each([
    ["2026-12-18T17:00:00+08:00", ["20261218", "20261217", "20261216"]], // Friday after publication
    ["2026-12-18T15:00:00+08:00", ["20261217", "20261216", "20261215"]], // before it
    ["2026-12-20T10:00:00+08:00", ["20261218", "20261217", "20261216"]], // Sunday
  ])("at %s", (at, days) => expect(publishedTradingDays(3, new Date(at))).toEqual(days));
});

describe("the boards of the largest flows", () => {
  it("take both ends of today's ranking and leave out boards without a figure", () => {
    const rows = Array.from({ length: 30 }, (_, i) => ({ code: `BK${i}`, name: `${i}`, main1: i === 5 ? null : i - 15 }) as BoardFlow);
    const shown = extremeBoards(rows, 3);
    expect(shown.map((r) => r.main1)).toEqual([14, 13, 12, -13, -14, -15]);
  });
});
