// Reports of single-stock and market backtests: the run's figures, equity and K-line charts,
// its trades, the strategy document and the options, so the run can be reproduced.
import type { BacktestResult, DailyBar, StrategyRecord, TradeRecord } from "@/host/documents";
import { formatMoney, formatPrice, formatTimestamp } from "@/shell/format";
import { saveExport } from "@/shell/exportFile";
import { backtestFigures } from "./backtestSummary";
import { equitySvg, klineSvg } from "./reportCharts";
import { reportHtml, type ReportInput, type ReportTable } from "./reportHtml";

const SIDES: Record<string, string> = { buy: "买入", sell: "卖出" };

export function tradesTable(result: BacktestResult): ReportTable {
  const withStock = result.scope === "market";
  const headers = ["成交日", ...(withStock ? ["代码", "名称"] : []), "方向", "成交价", "数量", "金额", "费用", "盈亏", "原因"];
  const rows = result.trades.map((t: TradeRecord) => [
    t.date, ...(withStock ? [t.code ?? "", t.name ?? ""] : []), SIDES[t.side] ?? t.side, formatPrice(t.price), String(t.quantity),
    formatMoney(t.amount), formatMoney(t.fee), t.pnl === undefined ? "" : formatMoney(t.pnl), t.reason,
  ]);
  const note = result.tradesTruncated ? `仅含最近 ${result.returnedTradeCount} 笔成交（共 ${result.tradeCount} 笔）` : `共 ${result.tradeCount} 笔成交`;
  return { title: "成交明细", headers, rows, note };
}

/** Who ran what on which data: the facts that reproduce a run. */
export function runFacts(result: Partial<BacktestResult>, strategy: StrategyRecord | null): Array<[string, string]> {
  const facts: Array<[string, string]> = [
    ["策略", `${result.strategyName ?? strategy?.name ?? ""}（${result.strategyId ?? strategy?.id ?? ""}）`],
    ["策略版本", result.strategyVersionId ?? strategy?.versionId ?? ""],
    ["数据版本", result.datasetVersion ?? ""],
    ["区间", `${result.startDate ?? ""} ~ ${result.endDate ?? ""}`],
    ["成交规则", result.executionRule ?? "收盘确认，下一交易日开盘成交"],
  ];
  if (result.runId) facts.push(["回测记录", result.runId]);
  return facts;
}

/** The document the run used: the strategy's current one when its version is the run's. */
export function documentNote(result: Partial<BacktestResult>, strategy: StrategyRecord | null): string[] {
  if (!strategy) return ["策略已不在目录中，报告不含策略文档。"];
  return strategy.versionId === result.strategyVersionId ? [] : [`策略已更新到第 ${strategy.currentVersion} 版，报告中的策略文档为当前版本，与本次运行的版本不同。`];
}

export function backtestReport(
  result: BacktestResult,
  strategy: StrategyRecord | null,
  options: unknown,
  extra: { bars?: readonly DailyBar[]; tables?: ReportTable[] } = {},
): ReportInput {
  const subject = result.scope === "market" ? `${result.symbolCount ?? 0} 只股票` : `${result.code ?? ""} ${result.name ?? ""}`;
  return {
    title: `${result.strategyName} · ${result.scope === "market" ? "全市场回测" : "单股回测"}报告`,
    subtitle: `${subject} · 生成于 ${formatTimestamp(new Date().toISOString())}`,
    facts: runFacts(result, strategy),
    figures: backtestFigures(result).map((f) => [f.label, f.value]),
    charts: [
      { title: `净值与${result.benchmark?.name ?? "基准"}（下方为回撤）`, svg: equitySvg(result.equityCurve, result.benchmark?.equityCurve ?? [], result.benchmark?.name ?? "基准") },
      ...(extra.bars ? [{ title: "K线与成交（▲ 买入 ▼ 卖出）", svg: klineSvg(extra.bars, result.trades) }] : []),
    ],
    tables: [...(extra.tables ?? []), tradesTable(result)],
    strategyDocument: strategy?.dsl ?? null,
    options,
    notes: documentNote(result, strategy),
  };
}

/** A file name from the report's subject and the time, safe on every system. */
export function reportFileName(subject: string): string {
  const stamp = new Date().toISOString().slice(0, 19).replace(/[-:T]/g, "");
  return `${subject.replace(/[\\/:*?"<>|\s]+/g, "_")}_${stamp}.html`;
}

export function exportReport(subject: string, input: ReportInput): Promise<void> {
  return saveExport(reportFileName(subject), reportHtml(input));
}
