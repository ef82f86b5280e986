// Reports of the research runs: a market backtest with each stock's share, an optimisation with
// its trials, score chart and the best trial's validation, and a walk-forward validation with
// training and test side by side.
import type { BacktestResult, OptimizationResult, StrategyRecord, ValidationResult } from "@/host/documents";
import { formatMoney, formatNumber, formatPercent, formatTimestamp } from "@/shell/format";
import { backtestReport, runFacts } from "../strategies/reports";
import { equitySvg, REPORT_COLORS, svgOf } from "../strategies/reportCharts";
import type { ReportInput, ReportTable } from "../strategies/reportHtml";
import { stockContributions } from "./contributions";
import { scoreOption } from "./scoreChart";
import { paramsText, variedPaths } from "./trials";
import { comparisonRows, decayText, overfitView } from "./validation";

export function marketReport(result: BacktestResult, strategy: StrategyRecord | null, options: unknown): ReportInput {
  const contributions: ReportTable = {
    title: "个股贡献",
    headers: ["代码", "名称", "成交笔数", "平仓", "盈利", "已实现盈亏"],
    rows: stockContributions(result.trades).map((c) => [c.code, c.name, String(c.trades), String(c.closed), String(c.wins), formatMoney(c.pnl)]),
  };
  return backtestReport(result, strategy, options, { tables: [contributions] });
}

function validationTable(validation: ValidationResult): ReportTable {
  return {
    title: "训练段与验证段",
    headers: ["指标", "训练段（样本内）", "验证段（样本外）"],
    rows: comparisonRows(validation).map((r) => [r.label, r.train, r.test]),
  };
}

function validationNotes(validation: ValidationResult): string[] {
  const view = overfitView(validation);
  return [
    `${view.label}：${view.detail}`,
    view.plain,
    `训练段 ${validation.trainStartDate} ~ ${validation.trainEndDate}，验证段 ${validation.testStartDate} ~ ${validation.testEndDate}；参数：${paramsText(validation.params)}`,
    decayText("收益变化", validation.returnDecayPct),
    decayText("超额收益变化", validation.excessDecayPct),
  ];
}

function periodChart(title: string, part: BacktestResult | undefined) {
  return { title, svg: part?.ok === false || !part ? "" : equitySvg(part.equityCurve, part.benchmark?.equityCurve ?? [], part.benchmark?.name ?? "基准") };
}

export function validationReport(validation: ValidationResult, strategy: StrategyRecord | null, options: unknown): ReportInput {
  const view = overfitView(validation);
  return {
    title: `${validation.strategyName} · 样本外验证报告`,
    subtitle: `${view.label} · 生成于 ${formatTimestamp(new Date().toISOString())}`,
    facts: runFacts({ ...validation.trainResult, startDate: validation.trainStartDate, endDate: validation.testEndDate, runId: "" }, strategy),
    figures: [["结论", view.label], ["收益变化", formatPercent(validation.returnDecayPct)], ["超额收益变化", formatPercent(validation.excessDecayPct)]],
    charts: [periodChart("训练段净值", validation.trainResult), periodChart("验证段净值", validation.testResult)],
    tables: [validationTable(validation)],
    strategyDocument: strategy?.dsl ?? null,
    options,
    notes: validationNotes(validation),
  };
}

function trialsTable(result: OptimizationResult, paths: readonly string[]): ReportTable {
  return {
    title: "全部试验",
    note: `运行 ${result.trialCount} 组，按得分排名；列出前 ${result.trials.length} 组`,
    headers: ["排名", "组", ...paths, "得分", "总收益", "超额", "最大回撤", "夏普", "盈亏比", "平仓"],
    rows: result.trials.map((t) => [
      String(t.rank), String(t.trial), ...paths.map((p) => String(t.params?.[p] ?? "")), formatNumber(t.score, 4),
      formatPercent(t.totalReturnPct), formatPercent(t.excessReturnPct), formatPercent(-Math.abs(t.maxDrawdownPct)),
      formatNumber(t.sharpe), formatNumber(t.profitFactor), String(t.closedTradeCount),
    ]),
  };
}

export function optimizationReport(result: OptimizationResult, strategy: StrategyRecord | null, options: unknown): ReportInput {
  const paths = variedPaths(result.trials);
  const validation = result.validation?.ok === false ? null : (result.validation ?? null);
  const best = result.best;
  return {
    title: `${result.strategyName} · 参数优化报告`,
    subtitle: `目标 ${result.objective} · 生成于 ${formatTimestamp(new Date().toISOString())}`,
    facts: [...runFacts({ strategyName: result.strategyName, strategyId: result.strategyId, ...(best ? { startDate: best.startDate, endDate: best.endDate } : {}) }, strategy),
      ["网格", JSON.stringify(result.grid)]],
    figures: best ? [["最佳参数", paramsText(best.params)], ["得分", formatNumber(best.score, 4)], ["总收益", formatPercent(best.totalReturnPct)], ["超额收益", formatPercent(best.excessReturnPct)], ["最大回撤", formatPercent(-Math.abs(best.maxDrawdownPct))]] : [],
    charts: paths.map((p) => ({ title: `得分与 ${p}`, svg: svgOf(scoreOption(result.trials, p, REPORT_COLORS), 300) })),
    tables: [trialsTable(result, paths), ...(validation ? [validationTable(validation)] : [])],
    strategyDocument: strategy?.dsl ?? null,
    options,
    notes: validation ? validationNotes(validation) : ["最佳参数没有形成样本外验证。"],
  };
}
