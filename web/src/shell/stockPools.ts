// The stock pools of the dashboard state as universes for the workbench: the watched stocks and
// every named pool, each with its codes.
import type { DashboardState } from "@/host/documents";

export interface PoolChoice {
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
  const codes = list
    .map((m) => (typeof m === "object" && m !== null ? (m as { code?: unknown }).code : null))
    .filter((c): c is string => typeof c === "string" && c.length > 0);
  return [...new Set(codes)];
}

/** The watch list first (when it has stocks), then the pools with members, in stored order. */
export function stockPoolChoices(state: DashboardState | null): PoolChoice[] {
  if (!state) return [];
  const choices: PoolChoice[] = [];
  const watched = codesOf(state.stockWatchList);
  if (watched.length) choices.push({ id: "watchlist", name: "自选股", codes: watched });
  const pools = Array.isArray(state.stockPools) ? (state.stockPools as PoolRecord[]) : [];
  for (const pool of pools) {
    const codes = codesOf(pool?.members);
    if (!codes.length || typeof pool.id !== "string") continue;
    choices.push({ id: `pool:${pool.id}`, name: typeof pool.name === "string" && pool.name ? pool.name : pool.id, codes });
  }
  return choices;
}
