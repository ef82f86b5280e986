// The ETF board: its address at the quote service, its rows, and the cache document the host
// keeps of it (the rows, the user's ETF watch list and when they were fetched).
import { readQuoteList } from "@/rotation/quoteList";

export const ETF_BOARD_URL =
  "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=200&po=1&np=1&fltt=2&invt=2" +
  "&fid=f6&fs=b:MK0021,b:MK0022,b:MK0023,b:MK0024&fields=f12,f14,f2,f3,f6";

export interface EtfRow {
  code: string;
  name: string;
  price: number | null;
  changePct: number | null;
  amount: number | null;
  [key: string]: unknown;
}

export interface EtfWatch {
  code: string;
  name: string;
  market: string; // "SH" or "SZ"
}

/** The document save_etf_cache and save_etf_snapshot receive, and load_etf_cache gives back. */
export interface EtfDocument {
  savedAt: string;
  tradeDate: string;
  summary: EtfSummary | Record<string, never>;
  rows: EtfRow[];
  watchList: EtfWatch[];
  sourceHealth: Record<string, unknown>;
}

export interface EtfSummary {
  count: number;
  rising: number;
  falling: number;
  amount: number;
}

const FIELDS = { code: 12, name: 14, price: 2, changePct: 3, amount: 6 } as const;

export function readEtfBoard(text: string): EtfRow[] {
  return readQuoteList(text, "ETF 行情", FIELDS, ["code", "name"]) as EtfRow[];
}

export function etfSummary(rows: readonly EtfRow[]): EtfSummary {
  return {
    count: rows.length,
    rising: rows.filter((r) => (r.changePct ?? 0) > 0).length,
    falling: rows.filter((r) => (r.changePct ?? 0) < 0).length,
    amount: rows.reduce((s, r) => s + (r.amount ?? 0), 0),
  };
}

const objects = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter((r): r is Record<string, unknown> => typeof r === "object" && r !== null) : [];
const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * The stored ETF document of a load_etf_cache answer (older caches kept the rows under items);
 * null when nothing is cached.
 */
export function readEtfCache(answer: unknown): EtfDocument | null {
  const data = (answer as { data?: unknown } | null)?.data;
  if (typeof data !== "object" || data === null) return null;
  const doc = data as Record<string, unknown>;
  const rows = objects(doc.rows).length ? objects(doc.rows) : objects(doc.items);
  return {
    savedAt: text(doc.savedAt),
    tradeDate: text(doc.tradeDate),
    summary: {},
    rows: rows as EtfRow[],
    watchList: objects(doc.watchList).map((w) => ({ code: text(w.code), name: text(w.name), market: text(w.market) })),
    sourceHealth: typeof doc.sourceHealth === "object" && doc.sourceHealth !== null ? (doc.sourceHealth as Record<string, unknown>) : {},
  };
}

/** Shanghai funds start with 5, Shenzhen funds with 1. */
export function etfMarket(code: string): string {
  return code.startsWith("5") ? "SH" : code.startsWith("1") ? "SZ" : "";
}

export const ETF_WATCH_CAP = 300;

/** Adds or removes an ETF in the watch list; answers the new list (the cache keeps 300). */
export function toggleEtfWatch(list: readonly EtfWatch[], row: { code: string; name: string }): EtfWatch[] {
  if (list.some((w) => w.code === row.code)) return list.filter((w) => w.code !== row.code);
  if (list.length >= ETF_WATCH_CAP) throw new Error(`ETF 自选最多 ${ETF_WATCH_CAP} 只`);
  return [...list, { code: row.code, name: row.name.slice(0, 40), market: etfMarket(row.code) }];
}
