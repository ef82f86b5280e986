// The stocks lately chosen in the stock view, kept in the dashboards' state as a stock pool of
// its own (the state keeps only its known lists), most recent first.
import type { DashboardState } from "@/host/documents";
import type { StockOption } from "@/components/stockSearch";

export const RECENT_POOL_ID = "recent-stocks";
export const RECENT_LIMIT = 20;

interface PoolMember {
  code: string;
  name: string;
  addedAt: number;
}

interface RecentPool {
  id: string;
  name: string;
  description: string;
  sourceType: string;
  createdAt: number;
  updatedAt: number;
  members: PoolMember[];
}

function poolsOf(state: DashboardState): Record<string, unknown>[] {
  if (!Array.isArray(state.stockPools)) (state as Record<string, unknown>).stockPools = [];
  return state.stockPools as Record<string, unknown>[];
}

/** Puts the stock first in the recent pool (creating the pool), keeping at most RECENT_LIMIT. */
export function rememberRecent(state: DashboardState, stock: StockOption, nowMs: number): void {
  const pools = poolsOf(state);
  let pool = pools.find((p) => p.id === RECENT_POOL_ID) as RecentPool | undefined;
  if (!pool) {
    pool = { id: RECENT_POOL_ID, name: "最近查看", description: "个股分析中最近选择的股票", sourceType: "custom", createdAt: nowMs, updatedAt: nowMs, members: [] };
    pools.push(pool as unknown as Record<string, unknown>);
  }
  const others = (Array.isArray(pool.members) ? pool.members : []).filter((m) => m?.code !== stock.code);
  pool.members = [{ code: stock.code, name: stock.name || stock.code, addedAt: nowMs }, ...others].slice(0, RECENT_LIMIT);
  pool.updatedAt = nowMs;
}

export function recentStocks(state: DashboardState | null): StockOption[] {
  const pool = state && Array.isArray(state.stockPools) ? (state.stockPools as Record<string, unknown>[]).find((p) => p.id === RECENT_POOL_ID) : undefined;
  const members = Array.isArray(pool?.members) ? (pool.members as unknown[]) : [];
  return members
    .filter((m): m is PoolMember => typeof m === "object" && m !== null && typeof (m as PoolMember).code === "string")
    .map((m) => ({ code: m.code, name: typeof m.name === "string" ? m.name : m.code }));
}

/**
 * What the search box offers: stored stocks first (they have bars to compare), then the recent
 * choices and the providers' suggestions not already listed.
 */
export function searchChoices(stored: readonly StockOption[], recent: readonly StockOption[], suggested: readonly StockOption[]): StockOption[] {
  const seen = new Set<string>();
  const out: StockOption[] = [];
  for (const option of [...stored, ...recent, ...suggested]) {
    if (seen.has(option.code)) continue;
    seen.add(option.code);
    out.push(option);
  }
  return out;
}
