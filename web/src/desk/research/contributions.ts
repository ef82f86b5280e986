// Each stock's share of a market run, from its trades: trades, closed trades, wins and the
// realised profit of its sells. Sorted by profit, best first.
import type { TradeRecord } from "@/host/documents";

export interface StockContribution {
  code: string;
  name: string;
  trades: number;
  closed: number;
  wins: number;
  pnl: number;
  [key: string]: unknown;
}

export function stockContributions(trades: readonly TradeRecord[]): StockContribution[] {
  const byCode = new Map<string, StockContribution>();
  for (const t of trades) {
    const code = t.code ?? "";
    let entry = byCode.get(code);
    if (!entry) {
      entry = { code, name: t.name ?? code, trades: 0, closed: 0, wins: 0, pnl: 0 };
      byCode.set(code, entry);
    }
    entry.trades += 1;
    if (t.side === "sell") {
      entry.closed += 1;
      const pnl = typeof t.pnl === "number" && Number.isFinite(t.pnl) ? t.pnl : 0;
      if (pnl > 0) entry.wins += 1;
      entry.pnl = Math.round((entry.pnl + pnl) * 100) / 100;
    }
  }
  return [...byCode.values()].sort((a, b) => b.pnl - a.pnl || a.code.localeCompare(b.code));
}
