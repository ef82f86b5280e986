// The ETF board: its address at the quote service, its rows, and the cache document it keeps.
import { readBoardRows } from "@/shell/providerBoard";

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

const FIELDS = { code: 12, name: 14, price: 2, changePct: 3, amount: 6 } as const;

export function readEtfBoard(text: string): EtfRow[] {
  return readBoardRows(text, FIELDS, ["code", "name"]) as EtfRow[];
}

/** The rows kept in the host's ETF cache (older caches kept them under items). */
export function cachedEtfRows(cache: unknown): EtfRow[] {
  const data = (cache as { data?: { rows?: unknown; items?: unknown } } | null)?.data;
  const rows = Array.isArray(data?.rows) && data.rows.length ? data.rows : data?.items;
  return Array.isArray(rows) ? (rows.filter((r) => typeof r === "object" && r !== null) as EtfRow[]) : [];
}
