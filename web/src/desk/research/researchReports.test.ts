// Reports of validations and optimisations.
import { describe, expect, it } from "vitest";
import type { OptimizationResult, ValidationResult } from "@/host/documents";
import { reportHtml } from "../strategies/reportHtml";
import { optimizationReport, validationReport } from "./researchReports";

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
