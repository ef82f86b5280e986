// Backtest reports: trades, the note on a changed strategy, charts drawn into the file.
import { describe, expect, it } from "vitest";
import type { BacktestResult, StrategyRecord } from "@/host/documents";
import { backtestReport, documentNote, reportFileName, tradesTable } from "./reports";
import { reportHtml } from "./reportHtml";

const trade = (side: "buy" | "sell", pnl?: number) => ({ date: "2024-01-03", code: "600000", name: "浦发银行", side, price: 10.12345, quantity: 100, amount: 1012.35, fee: 5.01, pnl, reason: "策略入场（次日开盘成交）" });
const result = {
  ok: true, scope: "stock", code: "600000", name: "浦发银行", strategyId: "stg_1", strategyVersionId: "v2", strategyName: "趋势",
  datasetVersion: "cn-1", startDate: "2024-01-02", endDate: "2024-03-01", runId: "bt_1", executionRule: "收盘确认，下一交易日开盘成交",
  trades: [trade("buy"), trade("sell", -12.5)], tradeCount: 2, returnedTradeCount: 2, tradesTruncated: false,
  equityCurve: [{ date: "2024-01-02", equity: 100000 }, { date: "2024-01-03", equity: 100500 }],
  benchmark: { name: "买入持有", equityCurve: [{ date: "2024-01-02", equity: 100000 }, { date: "2024-01-03", equity: 99000 }] },
  totalReturnPct: 0.5,
} as unknown as BacktestResult;
const strategy = { id: "stg_1", name: "趋势", currentVersion: 2, versionId: "v2", dsl: { entry: { all: [] } } } as unknown as StrategyRecord;

describe("backtest reports", () => {
  it("lists the trades with the stock only for market runs", () => {
    expect(tradesTable(result).rows[1]).toEqual(["2024-01-03", "卖出", "10.1235", "100", "1,012.35", "5.01", "-12.50", "策略入场（次日开盘成交）"]);
    expect(tradesTable({ ...result, scope: "market" }).headers.slice(1, 3)).toEqual(["代码", "名称"]);
  });

  it("says when the strategy changed after the run", () => {
    expect(documentNote(result, strategy)).toEqual([]);
    expect(documentNote(result, { ...strategy, versionId: "v3", currentVersion: 3 })[0]).toContain("第 3 版");
    expect(documentNote(result, null)[0]).toContain("不在目录中");
  });

  it("draws the equity chart into a file that needs nothing else", () => {
    const html = reportHtml(backtestReport(result, strategy, { initialCash: 100000 }));
    expect(html).toContain("<svg");
    expect(html).toContain("bt_1");
    expect(html.replace(/xmlns(:\w+)?="http:\/\/www\.w3\.org\/[^"]*"/g, "")).not.toMatch(/https?:|<script|src=/i);
  });

  it("names the file safely", () => {
    expect(reportFileName("趋势 / 600000")).toMatch(/^趋势_600000_\d{14}\.html$/);
  });
});
