// Reports of validations and optimisations.
import { describe, expect, it } from "vitest";
import type { BacktestResult, OptimizationResult, ValidationResult } from "@/host/documents";
import { reportHtml } from "../strategies/reportHtml";
import { marketReport, optimizationReport, validationReport } from "./researchReports";

const part = (r: number) => ({
  ok: true, totalReturnPct: r, maxDrawdownPct: 3, closedTradeCount: 3, startDate: "2021-01-04", endDate: "2022-01-04",
  equityCurve: [{ date: "2021-01-04", equity: 100000 }, { date: "2021-01-05", equity: 100000 + r * 1000 }], benchmark: { name: "买入持有", equityCurve: [] },
});
const validation = {
  ok: true, strategyName: "趋势", params: { "risk.stopLossPct": 0.05 }, trainStartDate: "2021-01-04", trainEndDate: "2022-01-04",
  testStartDate: "2022-01-05", testEndDate: "2022-06-30", trainResult: part(10), testResult: part(-1), returnDecayPct: -11, excessDecayPct: 2,
  overfitRisk: { level: "high", label: "过拟合风险高", detail: "训练段收益为正，但样本外转负，不能直接采用。" },
} as unknown as ValidationResult;
const trial = (n: number, stop: number, score: number) => ({ rank: n, trial: n, params: { "risk.stopLossPct": stop }, score, totalReturnPct: 1, excessReturnPct: 1, maxDrawdownPct: 2, sharpe: 0.5, profitFactor: 1, closedTradeCount: 3, startDate: "2021-01-04", endDate: "2022-06-30" });

describe("research reports", () => {
  it("puts the validation's verdict, both periods and their charts in the report", () => {
    const html = reportHtml(validationReport(validation, null, { scope: "stock" }));
    expect(html).toContain("过拟合风险高");
    expect(html).toContain("+10.00%");
    expect(html.match(/<svg/g)?.length).toBe(2);
  });

  it("lists the trials with one column per varied parameter and a chart of each", () => {
    const result = {
      ok: true, strategyName: "趋势", objective: "balanced", grid: { "risk.stopLossPct": [0.05, 0.08] }, trialCount: 2,
      best: trial(1, 0.05, 3), trials: [trial(1, 0.05, 3), trial(2, 0.08, 1)], validation: { ok: false, error: "样本外验证至少需要约60个交易日" },
    } as unknown as OptimizationResult;
    const input = optimizationReport(result, null, {});
    expect(input.tables[0]?.headers).toContain("risk.stopLossPct");
    expect(input.charts).toHaveLength(1);
    expect(input.notes).toEqual(["最佳参数没有形成样本外验证。"]);
  });
});

describe("market report", () => {
  it("keeps a 1,000-trade run of 500 stocks under 3 MB", () => {
    const day = (i: number) => new Date(Date.UTC(2023, 0, 2) + i * 86400000).toISOString().slice(0, 10);
    const trades = Array.from({ length: 1000 }, (_, i) => ({
      date: day(i % 260), code: String(600000 + (i % 500)), name: "某某股份", side: i % 2 ? "sell" : "buy", price: 12.3456, quantity: 1200,
      amount: 14814.72, fee: 5.15, pnl: i % 2 ? 123.45 : undefined, reason: "组合入场（次日开盘成交）",
    }));
    const curve = Array.from({ length: 260 }, (_, i) => ({ date: day(i), equity: 1000000 + i * 100, positions: 5 }));
    const result = {
      ok: true, scope: "market", symbolCount: 500, strategyName: "趋势", trades, tradeCount: 1400, returnedTradeCount: 1000, tradesTruncated: true,
      equityCurve: curve, benchmark: { name: "等权买入持有", equityCurve: curve },
    } as unknown as BacktestResult;
    const html = reportHtml(marketReport(result, null, { codes: [] }));
    expect(html).toContain("仅含最近 1000 笔成交（共 1400 笔）");
    expect(new TextEncoder().encode(html).length).toBeLessThan(3 * 1024 * 1024);
  });
});
