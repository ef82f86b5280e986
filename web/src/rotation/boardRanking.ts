// The industry and concept board rankings with their fund flows: their addresses at the quote
// service and the rows of its clist answers.
import { readQuoteList } from "./quoteList";

export type BoardKind = "sector" | "concept";

const BOARD_FILTER: Record<BoardKind, string> = { sector: "m:90+t:2+f:!50", concept: "m:90+t:3+f:!50" };
// f62 main net inflow, f184 its share of turnover, f104/f105 rising and falling members.
const FIELD_LIST = "f12,f14,f2,f3,f6,f62,f184,f104,f105,f128,f136,f140";

export function boardUrl(kind: BoardKind): string {
  return (
    "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=120&po=1&np=1&fltt=2&invt=2" +
    `&fid=f3&fs=${BOARD_FILTER[kind]}&fields=${FIELD_LIST}`
  );
}

/** The industry board's address, as the start page has always fetched it. */
export const INDUSTRY_BOARD_URL = boardUrl("sector");

export interface SectorRow {
  code: string;
  name: string;
  price: number | null;
  changePct: number | null;
  amount: number | null;
  mainInflow: number | null;
  mainInflowPct: number | null;
  rising: number | null;
  falling: number | null;
  leader: string;
  leaderCode: string;
  leaderPct: number | null;
  [key: string]: unknown;
}

const FIELDS = {
  code: 12, name: 14, price: 2, changePct: 3, amount: 6, mainInflow: 62, mainInflowPct: 184,
  rising: 104, falling: 105, leader: 128, leaderPct: 136, leaderCode: 140,
} as const;

/** The rows of a board answer (none before the first quotes of a day). */
export function readSectorBoard(text: string): SectorRow[] {
  return readQuoteList(text, "板块行情", FIELDS, ["code", "name", "leader", "leaderCode"]) as SectorRow[];
}

/** The address of a board's member stocks (up to 500, the most a stock pool holds). */
export function boardMembersUrl(boardCode: string): string {
  const code = boardCode.replace(/[^A-Za-z0-9]/g, "");
  return (
    "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=500&po=1&np=1&fltt=2&invt=2" +
    `&fid=f3&fs=b:${code}+f:!50&fields=f12,f14,f3`
  );
}

export interface BoardMember {
  code: string;
  name: string;
}

/** A board's member stocks; rows without a six-digit code are dropped. */
export function readBoardMembers(text: string): BoardMember[] {
  return readQuoteList(text, "板块成分股", { code: 12, name: 14 }, ["code", "name"])
    .map((r) => ({ code: String(r.code), name: String(r.name) }))
    .filter((r) => /^\d{6}$/.test(r.code));
}
