// The columns of a positions table, for paper accounts and manual portfolios alike: valuation,
// where the price came from and the technical verdict.
import type { Column } from "@/components/table";
import { direction } from "@/shell/format";
import type { HeldPosition } from "./portfolioTypes";
import { priceAuditText } from "./valuation";
import { RISK_LEVEL_NAMES } from "./technicalRisk";

export const positionColumns: Column<HeldPosition>[] = [
  { key: "code", title: "代码", width: 80 },
  { key: "name", title: "名称", width: 100 },
  { key: "quantity", title: "数量(股)", kind: "number" },
  { key: "avgCost", title: "成本价", kind: "price" },
  { key: "lastPrice", title: "最新价", kind: "price" },
  { key: "marketValue", title: "市值", kind: "money" },
  { key: "unrealizedPnl", title: "浮动盈亏", kind: "money", tone: direction },
  { key: "unrealizedPnlPct", title: "盈亏比例", kind: "percent", tone: direction },
  { key: "priceSourceLabel", title: "价格来源", width: 260, format: (_v, row) => priceAuditText(row) },
  { key: "priceLagDays", title: "滞后天数", kind: "number", hidden: true },
  {
    key: "technicalRisk",
    title: "技术风控",
    width: 90,
    format: (_v, row) => RISK_LEVEL_NAMES[row.technicalRisk?.level ?? "unknown"] ?? "-",
    tone: (_v, row) => (row.technicalRisk?.signalSide === "sell" ? "down" : row.technicalRisk?.signalSide === "buy" ? "up" : "flat"),
  },
];

/** The first columns of a ledger of one book: the date and the stock. */
export function ledgerStockColumns<R extends object>(dateTitle: string): Column<R>[] {
  return [
    { key: "tradeDate", title: dateTitle, width: 100 },
    { key: "code", title: "代码", width: 80 },
    { key: "name", title: "名称", width: 100 },
  ];
}
