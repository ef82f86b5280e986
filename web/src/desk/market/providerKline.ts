// Daily K-lines from the quote provider's historical service, adjusted as the user chooses, and
// the check of them against the warehouse's stored bars.
//   data.klines: "date,open,close,high,low,volume,amount,amplitude,changePct,change,turnover"
import type { DailyBar } from "@/host/documents";
import { isObject, numberField, parseProviderJson } from "@/rotation/providerText";
import { secid } from "./secid";

export type Adjustment = "qfq" | "hfq" | "none";

export const ADJUSTMENT_NAMES: Record<Adjustment, string> = { qfq: "前复权", hfq: "后复权", none: "不复权" };
const FQT: Record<Adjustment, number> = { none: 0, qfq: 1, hfq: 2 };

export function providerKlineUrl(code: string, adjustment: Adjustment, limit: number): string {
  return (
    `https://push2his.eastmoney.com/api/qt/stock/kline/get?secid=${secid(code)}` +
    "&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61" +
    `&klt=101&fqt=${FQT[adjustment]}&end=20500101&lmt=${Math.max(1, Math.trunc(limit))}`
  );
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

function readLine(line: unknown): DailyBar | null {
  if (typeof line !== "string") return null;
  const f = line.split(",");
  const [open, close, high, low] = [numberField(f[1]), numberField(f[2]), numberField(f[3]), numberField(f[4])];
  if (!DATE.test(f[0] ?? "") || open === null || close === null || high === null || low === null) return null;
  return {
    date: f[0] as string, open, high, low, close,
    volume: numberField(f[5]) ?? 0, amount: numberField(f[6]) ?? 0,
    changePct: numberField(f[8]) ?? undefined, turnover: numberField(f[10]) ?? undefined,
  };
}

/** The bars of an answer, oldest first; an unknown code (data null) has none. */
export function readProviderKline(text: string): DailyBar[] {
  const body = parseProviderJson(text, "K线");
  if (!isObject(body)) throw new Error("K线数据格式无效");
  if (body.rc !== undefined && body.rc !== 0) throw new Error(`K线服务拒绝了请求（rc=${String(body.rc)}）`);
  if (body.data === null || body.data === undefined) return [];
  const klines = isObject(body.data) ? body.data.klines : undefined;
  if (klines === undefined || klines === null) return [];
  if (!Array.isArray(klines)) throw new Error("K线数据格式无效");
  return klines.map(readLine).filter((b): b is DailyBar => b !== null).sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export interface BarMismatch {
  date: string;
  stored: number;
  provider: number;
  diffPct: number;
}

export interface BarComparison {
  common: number;
  onlyStored: string[];
  onlyProvider: string[];
  mismatches: BarMismatch[];
  maxDiffPct: number;
}

// Closes within half a cent, or a hundredth of a per cent, agree: providers round differently.
const PRICE_TOLERANCE = 0.005;
const RELATIVE_TOLERANCE_PCT = 0.01;

/**
 * The stored bars against the provider's over the dates both cover: dates missing on either side
 * (inside the overlap of their ranges) and closes that differ.
 */
export function compareBars(stored: readonly DailyBar[], provider: readonly DailyBar[]): BarComparison {
  const result: BarComparison = { common: 0, onlyStored: [], onlyProvider: [], mismatches: [], maxDiffPct: 0 };
  const [ourFirst, theirFirst, ourLast, theirLast] = [stored[0], provider[0], stored[stored.length - 1], provider[provider.length - 1]];
  if (!ourFirst || !theirFirst || !ourLast || !theirLast) return result;
  const from = ourFirst.date > theirFirst.date ? ourFirst.date : theirFirst.date;
  const to = ourLast.date < theirLast.date ? ourLast.date : theirLast.date;
  const inside = (date: string) => date >= from && date <= to;
  const theirs = new Map(provider.map((b) => [b.date, b]));
  const ours = new Set(stored.map((b) => b.date));
  for (const bar of stored) {
    const other = theirs.get(bar.date);
    if (!other) {
      if (inside(bar.date)) result.onlyStored.push(bar.date);
      continue;
    }
    result.common++;
    const diffPct = bar.close === 0 ? 0 : ((other.close - bar.close) / bar.close) * 100;
    result.maxDiffPct = Math.max(result.maxDiffPct, Math.abs(diffPct));
    if (Math.abs(other.close - bar.close) > PRICE_TOLERANCE && Math.abs(diffPct) > RELATIVE_TOLERANCE_PCT) {
      result.mismatches.push({ date: bar.date, stored: bar.close, provider: other.close, diffPct });
    }
  }
  result.onlyProvider = provider.filter((b) => !ours.has(b.date) && inside(b.date)).map((b) => b.date);
  return result;
}
