// The fundamentals panel's tables: a statement as rows of lines over its newest periods, and the
// stock's own line of the earnings radar.
import type { StatItem } from "@/components/StatGrid.vue";
import type { Column } from "@/components/table";
import { direction, formatAmount, formatNumber, formatPercent } from "@/shell/format";
import type { EarningsReport } from "../market/earningsRadar";
import type { StatementTable } from "../market/financeStatements";

export const SHOWN_PERIODS = 8;

export interface StatementRow {
  name: string;
  [period: string]: string | number | null;
}

export function statementColumns(table: StatementTable): Column<StatementRow>[] {
  return [
    { key: "name", title: "科目", width: 220, sortable: false },
    ...table.periods.slice(0, SHOWN_PERIODS).map((p, i): Column<StatementRow> => ({ key: `p${i}`, title: p, kind: "amount", sortable: false })),
  ];
}

export function statementRows(table: StatementTable): StatementRow[] {
  return table.items.map((item) => {
    const row: StatementRow = { name: item.name };
    item.values.slice(0, SHOWN_PERIODS).forEach((v, i) => (row[`p${i}`] = v));
    return row;
  });
}

export function reportFigures(r: EarningsReport): StatItem[] {
  return [
    { label: "公告日", value: r.noticeDate || "-" },
    { label: "每股收益", value: formatNumber(r.eps, 4) },
    { label: "营业收入", value: formatAmount(r.revenue) },
    { label: "营收同比", value: formatPercent(r.revenueGrowth), tone: direction(r.revenueGrowth) },
    { label: "归母净利润", value: formatAmount(r.profit) },
    { label: "净利同比", value: formatPercent(r.profitGrowth), tone: direction(r.profitGrowth) },
    { label: "ROE(加权)", value: r.roe === null ? "-" : `${r.roe.toFixed(2)}%` },
    { label: "毛利率", value: r.grossMargin === null ? "-" : `${r.grossMargin.toFixed(2)}%` },
  ];
}
