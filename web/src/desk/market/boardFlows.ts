// Industry and concept boards ranked by their main-force net inflow today, over five days and
// over ten days, from the quote provider's list service.
import { readQuoteList } from "@/rotation/quoteList";
import type { BoardKind } from "@/rotation/boardRanking";

const BOARD_FILTER: Record<BoardKind, string> = { sector: "m:90+t:2", concept: "m:90+t:3" };
// f62/f184 today's main net inflow and its share, f109/f164 five days' change and inflow,
// f160/f174 ten days'.
const FIELD_LIST = "f12,f14,f3,f62,f184,f109,f164,f160,f174";

export function boardFlowsUrl(kind: BoardKind, count = 100): string {
  return (
    `https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=${count}&po=1&np=1&fltt=2&invt=2` +
    `&fid=f62&fs=${BOARD_FILTER[kind]}&fields=${FIELD_LIST}`
  );
}

export interface BoardFlow {
  code: string;
  name: string;
  changePct: number | null;
  main1: number | null;
  mainPct1: number | null;
  change5: number | null;
  main5: number | null;
  change10: number | null;
  main10: number | null;
}

const FIELDS = { code: 12, name: 14, changePct: 3, main1: 62, mainPct1: 184, change5: 109, main5: 164, change10: 160, main10: 174 } as const;

export function readBoardFlows(text: string): BoardFlow[] {
  return readQuoteList(text, "板块资金", FIELDS, ["code", "name"]).filter((r) => r.code !== "") as unknown as BoardFlow[];
}
