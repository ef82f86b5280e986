// The industry board of the start page: its address at the quote service and its rows.
import { readBoardRows } from "@/shell/providerBoard";

export const INDUSTRY_BOARD_URL =
  "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=100&po=1&np=1&fltt=2&invt=2" +
  "&fid=f3&fs=m:90+t:2+f:!50&fields=f12,f14,f2,f3,f62,f128,f136";

export interface SectorRow {
  code: string;
  name: string;
  price: number | null;
  changePct: number | null;
  mainInflow: number | null;
  leader: string;
  leaderPct: number | null;
  [key: string]: unknown;
}

const FIELDS = { code: 12, name: 14, price: 2, changePct: 3, mainInflow: 62, leader: 128, leaderPct: 136 } as const;

export function readSectorBoard(text: string): SectorRow[] {
  return readBoardRows(text, FIELDS, ["code", "name", "leader"]) as SectorRow[];
}
