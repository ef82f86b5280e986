// What a book's valuation and a position's price audit say, in figures and Chinese words.
import type { Figure } from "../strategies/backtestSummary";
import { direction, formatCount, formatMoney, formatPercent } from "@/shell/format";
import type { HeldPosition, Valuation } from "./portfolioTypes";

export const VALUATION_NAMES: Record<string, string> = {
  verified: "已核验",
  stale: "价格陈旧",
  partial: "部分缺价",
  missing: "缺少价格",
};

export const PRICE_STATUS_NAMES: Record<string, string> = { verified: "已核验", stale: "陈旧", missing: "缺价" };

export function valuationName(status: unknown): string {
  return typeof status === "string" ? (VALUATION_NAMES[status] ?? status) : "-";
}

/** The figures of a book; cash is left out where it is not known (null). */
export function valuationFigures(book: Valuation, cash: number | null): Figure[] {
  const items: Figure[] = [
    { label: "总权益", value: formatMoney(book.totalEquity) },
    { label: "现金", value: cash === null ? "未录入" : formatMoney(cash) },
    { label: "持仓市值", value: formatMoney(book.marketValue) },
    { label: "持仓成本", value: formatMoney(book.positionCost) },
    { label: "浮动盈亏", value: formatMoney(book.unrealizedPnl), tone: direction(book.unrealizedPnl) },
    { label: "估值", value: valuationName(book.valuationStatus) },
    { label: "已估值 / 缺价 / 陈旧", value: `${formatCount(book.pricedPositionCount)} / ${formatCount(book.priceMissingCount)} / ${formatCount(book.priceStaleCount)}` },
  ];
  if (book.unpricedCost > 0) items.push({ label: "未估值成本", value: formatMoney(book.unpricedCost) });
  return items;
}

/** The return of a book against the money put in, for a paper account. */
export function paperReturnItem(totalEquity: number, initialCash: number): Figure {
  const pct = initialCash > 0 ? (totalEquity / initialCash - 1) * 100 : null;
  return { label: "累计收益", value: formatPercent(pct), tone: direction(pct) };
}

/** One line on where a position's price came from: source, date, age and status. */
export function priceAuditText(position: HeldPosition): string {
  if (!position.priceReliable) return position.priceSourceLabel || "缺少本地日K";
  const age = position.priceLagDays > 0 ? `，比市场最新日 ${position.priceReferenceDate} 晚 ${position.priceLagDays} 天` : "";
  const status = PRICE_STATUS_NAMES[position.priceStatus] ?? position.priceStatus;
  return `${position.priceSourceLabel} ${position.priceDate}（${status}${age}）`;
}

/** The tone of a price audit: ok when verified, warn when stale, bad when missing. */
export function priceAuditTone(position: HeldPosition): "ok" | "warn" | "bad" {
  if (!position.priceReliable) return "bad";
  return position.priceStale ? "warn" : "ok";
}
