// The price panel's figures: the live quote, and the stored bars against the provider's K-line
// date by date.
import type { StatItem } from "@/components/StatGrid.vue";
import type { DailyBar } from "@/host/documents";
import { direction, formatAmount, formatNumber, formatPercent, formatPrice } from "@/shell/format";
import type { StockQuote } from "../market/quote";
import type { BarComparison } from "../market/providerKline";

export function quoteFigures(q: StockQuote | null): StatItem[] {
  if (!q) return [];
  const tone = direction(q.changePct);
  return [
    { label: "最新价", value: formatPrice(q.price), tone },
    { label: "涨跌幅", value: formatPercent(q.changePct), tone },
    { label: "涨跌额", value: formatNumber(q.change, 2), tone },
    { label: "开盘", value: formatPrice(q.open) },
    { label: "最高", value: formatPrice(q.high) },
    { label: "最低", value: formatPrice(q.low) },
    { label: "昨收", value: formatPrice(q.prevClose) },
    { label: "成交量(手)", value: formatAmount(q.volume) },
    { label: "成交额", value: formatAmount(q.amount) },
    { label: "换手率", value: q.turnover === null ? "-" : `${q.turnover.toFixed(2)}%` },
    { label: "市盈率", value: formatNumber(q.pe, 2) },
    { label: "总市值", value: formatAmount(q.marketCap) },
    { label: "来源", value: `${q.source} ${q.time}`.trim() },
  ];
}

/** Whether the two sources disagree anywhere they overlap. */
export function barsDisagree(c: BarComparison): boolean {
  return c.mismatches.length + c.onlyStored.length + c.onlyProvider.length > 0;
}

export function comparisonFigures(c: BarComparison): StatItem[] {
  return [
    { label: "共同交易日", value: String(c.common) },
    { label: "收盘不一致", value: String(c.mismatches.length) },
    { label: "仅本地有", value: String(c.onlyStored.length) },
    { label: "仅行情源有", value: String(c.onlyProvider.length) },
    { label: "最大收盘差", value: `${c.maxDiffPct.toFixed(3)}%` },
  ];
}

/** The provider's close against the stored one on each common date, in per cent of the stored. */
export function closeDifferences(stored: readonly DailyBar[], provider: readonly DailyBar[]): { dates: string[]; pct: number[] } {
  const theirs = new Map(provider.map((b) => [b.date, b.close]));
  const dates: string[] = [];
  const pct: number[] = [];
  for (const bar of stored) {
    const close = theirs.get(bar.date);
    if (close === undefined || bar.close === 0) continue;
    dates.push(bar.date);
    pct.push(((close - bar.close) / bar.close) * 100);
  }
  return { dates, pct };
}
