// The market at a glance: the main indices with the market's breadth, and the summary the page
// and its snapshots keep (top boards, limit-up counts, the industries with most limit-ups).
import { readQuoteList } from "./quoteList";
import type { LimitUpReasons } from "./limitUpReasons";
import type { LimitUpRow } from "./limitUpPool";
import type { SectorRow } from "./boardRanking";

// 000001 and 399106 cover the two exchanges' whole markets; they give the breadth.
const SECIDS = "1.000001,0.399001,0.399006,1.000688,0.399106";
const BREADTH_CODES = ["000001", "399106"];
const SHOWN_CODES = ["000001", "399001", "399006", "000688"];

export const INDEX_URL =
  `https://push2.eastmoney.com/api/qt/ulist.np/get?fltt=2&invt=2&secids=${SECIDS}` +
  "&fields=f12,f14,f2,f3,f4,f6,f104,f105,f106";

export interface IndexRow {
  code: string;
  name: string;
  price: number | null;
  changePct: number | null;
  change: number | null;
  amount: number | null;
  rising: number | null;
  falling: number | null;
  flat: number | null;
}

const FIELDS = { code: 12, name: 14, price: 2, changePct: 3, change: 4, amount: 6, rising: 104, falling: 105, flat: 106 } as const;

export function readIndices(text: string): IndexRow[] {
  return readQuoteList(text, "指数行情", FIELDS, ["code", "name"]) as unknown as IndexRow[];
}

export interface BoardTop {
  code: string;
  name: string;
  changePct: number | null;
  mainInflow: number | null;
}

export interface HotBoard {
  name: string;
  count: number;
}

/** The summary a snapshot stores; the snapshot store reads the top lists and the counts. */
export interface MarketSummary {
  indices: IndexRow[];
  rising: number | null;
  falling: number | null;
  flat: number | null;
  amount: number | null;
  sectorTop: BoardTop[];
  conceptTop: BoardTop[];
  limitUpTotal: number;
  limitUpFirst: number;
  limitUpConsecutive: number;
  highestBoard: number;
  broken: number | null;
  sealRate: number | null;
  limitDown: number | null;
  hotLimitUpBoards: HotBoard[];
  [key: string]: unknown;
}

const TOP = 5;

function topBoards(rows: readonly SectorRow[]): BoardTop[] {
  return [...rows]
    .filter((r) => r.changePct !== null)
    .sort((a, b) => (b.changePct ?? 0) - (a.changePct ?? 0))
    .slice(0, TOP)
    .map((r) => ({ code: r.code, name: r.name, changePct: r.changePct, mainInflow: r.mainInflow }));
}

/** The industries with most limit-up stocks, most first (ties by name, for a stable order). */
export function hotBoards(pool: readonly LimitUpRow[]): HotBoard[] {
  const counts = new Map<string, number>();
  for (const row of pool) if (row.industry) counts.set(row.industry, (counts.get(row.industry) ?? 0) + 1);
  return [...counts]
    .map(([name, count]) => ({ name, count }))
    .sort((a, b) => b.count - a.count || a.name.localeCompare(b.name))
    .slice(0, TOP);
}

function sumOf(rows: readonly IndexRow[], key: "rising" | "falling" | "flat" | "amount"): number | null {
  const values = rows.filter((r) => BREADTH_CODES.includes(r.code)).map((r) => r[key]);
  return values.length && values.every((v) => v !== null) ? values.reduce<number>((s, v) => s + (v ?? 0), 0) : null;
}

export interface SummaryParts {
  indices: readonly IndexRow[];
  sectors: readonly SectorRow[];
  concepts: readonly SectorRow[];
  pool: readonly LimitUpRow[];
  reasons: LimitUpReasons | null;
}

export function summarize(parts: SummaryParts): MarketSummary {
  const first = parts.pool.filter((r) => r.boardCount <= 1).length;
  return {
    indices: parts.indices.filter((r) => SHOWN_CODES.includes(r.code)),
    rising: sumOf(parts.indices, "rising"),
    falling: sumOf(parts.indices, "falling"),
    flat: sumOf(parts.indices, "flat"),
    amount: sumOf(parts.indices, "amount"),
    sectorTop: topBoards(parts.sectors),
    conceptTop: topBoards(parts.concepts),
    limitUpTotal: parts.pool.length,
    limitUpFirst: first,
    limitUpConsecutive: parts.pool.length - first,
    highestBoard: parts.pool.reduce((m, r) => Math.max(m, r.boardCount), 0),
    broken: parts.reasons?.broken ?? null,
    sealRate: parts.reasons?.sealRate ?? null,
    limitDown: parts.reasons?.limitDown ?? null,
    hotLimitUpBoards: hotBoards(parts.pool),
  };
}
