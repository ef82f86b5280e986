// The stock pools a workbench run can take as its universe, read from the dashboards' state: the
// stock watch list and every saved pool, each with its member codes.
import type { DashboardState } from "@/host/documents";

export interface StockPool {
  id: string;
  name: string;
  codes: string[];
}

interface PoolRecord {
  id?: unknown;
  name?: unknown;
  members?: unknown;
}

function codesOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const codes = list.map((m) => (typeof m === "object" && m !== null ? (m as { code?: unknown }).code : null));
  return [...new Set(codes.filter((c): c is string => typeof c === "string" && c !== ""))];
}

export const WATCH_LIST_POOL = "watch-list";

export function stockPools(state: DashboardState | null): StockPool[] {
  if (!state) return [];
  const pools: StockPool[] = [];
  const watched = codesOf(state.stockWatchList);
  if (watched.length) pools.push({ id: WATCH_LIST_POOL, name: "自选股", codes: watched });
  const saved = Array.isArray(state.stockPools) ? (state.stockPools as PoolRecord[]) : [];
  for (const pool of saved) {
    const codes = codesOf(pool?.members);
    if (typeof pool?.id === "string" && codes.length) pools.push({ id: pool.id, name: String(pool.name ?? pool.id), codes });
  }
  return pools;
}
