// The financial-futures exchange's member rankings of one product on one day, a CSV file sent in
// GBK (decoded by the host). Each contract of the product has up to twenty ranked rows:
//   交易日,合约,排名,成交量排名,,,持买单量排名,,,持卖单量排名,,
//   ,,,会员简称,成交量,比上一交易日增减,会员简称,持买单量,比上一交易日增减,会员简称,持卖单量,比上一交易日增减
//   20241219,IF2412,1,中信期货,12345,-234,国泰君安,23456,123,中信期货,34567,-45
// Only rows that start with a trade date and a rank are read; headings and notes are skipped.

export type IndexFuture = "IF" | "IH" | "IC" | "IM";

export const INDEX_FUTURES: Record<IndexFuture, string> = { IF: "沪深300", IH: "上证50", IC: "中证500", IM: "中证1000" };

export function futuresRankingUrl(product: IndexFuture, dateKey: string): string {
  return `https://www.cffex.com.cn/sj/ccpm/${dateKey.slice(0, 6)}/${dateKey.slice(6, 8)}/${product}_1.csv`;
}

export interface RankedMember {
  name: string;
  long: number;
  longChange: number;
  short: number;
  shortChange: number;
}

export interface RankingDay {
  date: string; // YYYYMMDD
  contracts: string[];
  /** The members holding ranked long or short positions, all contracts together. */
  members: RankedMember[];
  long: number; // ranked members' long positions, all contracts
  short: number;
  net: number; // long minus short
}

const CELL_LIMIT = 16;
const whole = (cell: string | undefined): number | null => {
  const text = (cell ?? "").trim().replace(/,/g, "");
  return /^-?\d+$/.test(text) ? Number(text) : null;
};

/** The cells of one line; quoted cells may hold commas. */
export function csvCells(line: string): string[] {
  const cells: string[] = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < line.length && cells.length < CELL_LIMIT; i++) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') (cell += '"'), i++;
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") cells.push(cell.trim()), (cell = "");
    else cell += c;
  }
  cells.push(cell.trim());
  return cells;
}

function addTo(members: Map<string, RankedMember>, name: string, side: "long" | "short", amount: number | null, change: number | null): void {
  if (!name || name === "-" || amount === null) return;
  const m = members.get(name) ?? { name, long: 0, longChange: 0, short: 0, shortChange: 0 };
  if (side === "long") (m.long += amount), (m.longChange += change ?? 0);
  else (m.short += amount), (m.shortChange += change ?? 0);
  members.set(name, m);
}

/** One day's rankings; a file without ranked rows (a holiday, a product not yet listed) is null. */
export function readFuturesRanking(text: string): RankingDay | null {
  if (/^\s*</.test(text)) throw new Error("持仓排名返回了网页而不是数据");
  const members = new Map<string, RankedMember>();
  const contracts = new Set<string>();
  let date = "";
  let long = 0;
  let short = 0;
  for (const line of text.split(/\r?\n/)) {
    const c = csvCells(line);
    if (!/^\d{8}$/.test(c[0] ?? "") || whole(c[2]) === null) continue;
    date ||= c[0] as string;
    contracts.add((c[1] ?? "").slice(0, 12));
    const [longAmount, shortAmount] = [whole(c[7]), whole(c[10])];
    addTo(members, c[6] ?? "", "long", longAmount, whole(c[8]));
    addTo(members, c[9] ?? "", "short", shortAmount, whole(c[11]));
    long += longAmount ?? 0;
    short += shortAmount ?? 0;
  }
  if (!date) {
    if (text.trim() !== "" && !/交易日|合约/.test(text)) throw new Error("持仓排名数据格式无效");
    return null;
  }
  const ranked = [...members.values()].sort((a, b) => b.long - b.short - (a.long - a.short));
  return { date, contracts: [...contracts], members: ranked, long, short, net: long - short };
}
