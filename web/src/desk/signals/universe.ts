// Where a scan's stocks and position quantities come from: the stock pools of the dashboard
// state (and its watch list), and the positions of paper accounts and manual portfolios.

export interface StockPoolChoice {
  id: string;
  name: string;
  codes: string[];
}

export interface HoldingsChoice {
  id: string; // "paper:<account id>" or "manual:<portfolio id>"
  name: string;
  quantities: Record<string, number>;
}

interface HeldBook {
  id: string;
  name: string;
  positions: ReadonlyArray<{ code: string; quantity: number }>;
}

const WATCH_LIST_ID = "__watch__";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function codesOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isRecord).map((m) => String(m.code ?? "")).filter((c) => c.length > 0);
}

/** The pools of a dashboard state as read from the host: the watch list first, then each pool. */
export function statePools(state: unknown): StockPoolChoice[] {
  if (!isRecord(state)) return [];
  const pools: StockPoolChoice[] = [];
  const watched = codesOf(state.stockWatchList);
  if (watched.length) pools.push({ id: WATCH_LIST_ID, name: "自选股", codes: watched });
  for (const pool of Array.isArray(state.stockPools) ? state.stockPools.filter(isRecord) : []) {
    pools.push({ id: String(pool.id ?? ""), name: String(pool.name ?? pool.id ?? ""), codes: codesOf(pool.members) });
  }
  return pools.filter((p) => p.id);
}

function quantitiesOf(book: HeldBook): Record<string, number> {
  const quantities: Record<string, number> = {};
  for (const p of book.positions) quantities[p.code] = (quantities[p.code] ?? 0) + p.quantity;
  return quantities;
}

/** The books whose positions a scan can take as its position quantities. */
export function holdingsChoices(paper: readonly HeldBook[], manual: readonly HeldBook[]): HoldingsChoice[] {
  return [
    ...paper.map((b) => ({ id: `paper:${b.id}`, name: `模拟账户 · ${b.name}`, quantities: quantitiesOf(b) })),
    ...manual.map((b) => ({ id: `manual:${b.id}`, name: `真实持仓 · ${b.name}`, quantities: quantitiesOf(b) })),
  ];
}

/** The paper account a holdings choice names, "" for a manual portfolio or none. */
export function paperAccountOf(holdingsId: string): string {
  return holdingsId.startsWith("paper:") ? holdingsId.slice("paper:".length) : "";
}
