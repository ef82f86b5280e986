import { describe, expect, it } from "vitest";
import { ageText, boardTimeText, readStoredDay, snapshotDocument, type MarketView } from "./marketSnapshot";
import { boardAlerts } from "./boardAlerts";
import { hotBoards } from "./marketSummary";
import { emptyHealth } from "./providerHealth";
import type { LimitUpRow } from "./limitUpPool";
import type { SectorRow } from "./boardRanking";

const sector = (code: string, changePct: number, mainInflow: number) => ({ code, name: `板块${code}`, changePct, mainInflow }) as SectorRow;

describe("a stored day", () => {
  it("reads back exactly the rows the page saved, from the daily file's latest snapshot", () => {
    const view: MarketView = {
      tradeDate: "20261218", savedAt: "2026-12-18T14:55:00", summary: null,
      sectors: [sector("BK1", 2, 1e9)], concepts: [], limitUps: [{ code: "600000", name: "浦发银行", boardCount: 2 } as LimitUpRow],
      health: emptyHealth(), alerts: [],
    };
    const file = { schemaVersion: 1, tradeDate: "20261218", createdAt: "c", updatedAt: "u", latest: { schemaVersion: 1, ...snapshotDocument(view, []) }, history: [{ bucket: "2026-12-18T14:55" }] };
    const day = readStoredDay(JSON.parse(JSON.stringify(file)), "x");
    expect(day.view.sectors).toEqual(view.sectors);
    expect(day.view.limitUps).toEqual(view.limitUps);
    expect(day.view.savedAt).toBe("2026-12-18T14:55:00");
    expect(day.history).toHaveLength(1);
  });

  it.each([null, [], "text"])("refuses a file that is not an object: %j", (file) => {
    expect(() => readStoredDay(file, "20261218")).toThrow("快照文件格式无效");
  });

  it.each([
    [93000, "09:30:00"],
    [145959, "14:59:59"],
    [0, "-"],
    [250000, "-"],
    ["93000", "-"],
  ])("shows the sealing time %j as %s", (value, text) => {
    expect(boardTimeText(value)).toBe(text);
  });

  it.each([
    ["2026-12-18T14:55:00", "2026-12-18T14:55:30", "刚刚"],
    ["2026-12-18T14:00:00", "2026-12-18T14:55:00", "55 分钟前"],
    ["2026-12-17T15:00:00", "2026-12-19T18:00:00", "2 天前"],
    ["", "2026-12-19T18:00:00", ""],
  ])("says %s is %s old at %s", (savedAt, now, text) => {
    expect(ageText(savedAt, new Date(now))).toBe(text);
  });
});

describe("alerts and hot industries", () => {
  it("alerts on a rank jump and on a large new inflow, not on a small move or a new board", () => {
    const before = [sector("A", 5, 0), ...Array.from({ length: 12 }, (_, i) => sector(`F${i}`, 4 - i * 0.1, 0)), sector("J", -1, 0), sector("S", 3.9, 0)];
    const now = [sector("A", 5, 0), sector("J", 4.5, 0), sector("S", 3.95, 6e8), sector("NEW", 9, 9e9), ...before.slice(1, 13)];
    const alerts = boardAlerts("sector", before, now);
    expect(alerts.map((a) => [a.code, a.label])).toEqual([["J", "排名跃升"], ["S", "资金涌入"]]);
    expect(alerts[0]?.text).toContain("排名上升");
  });

  it("ranks industries by limit-up count, ties by name", () => {
    const pool = ["银行", "电池", "银行", "", "半导体"].map((industry) => ({ industry }) as LimitUpRow);
    expect(hotBoards(pool).map((b) => `${b.name}${b.count}`)).toEqual(["银行2", "半导体1", "电池1"]);
  });
});
