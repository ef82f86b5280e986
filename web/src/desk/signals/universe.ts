// Where a scan's stocks and position quantities come from: the stock pools of the dashboard
// state (and its watch list), and the positions of paper accounts and manual portfolios.
import type { StockPool } from "@/shell/stockPools";

/** A pool of the dashboard state (the watch list or a saved pool) as a scan's stocks. */
export type StockPoolChoice = StockPool;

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
