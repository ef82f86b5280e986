// The dashboards' working state kept by the host (watch lists, pools, plans, alerts). A page
// reads it whole, changes the lists it owns and writes it whole, so keys it does not know are
// carried over unchanged; a write the host refuses puts the state back as it was.
import { ref } from "vue";
import { call, callJson } from "@/host/client";
import type { DashboardState } from "@/host/documents";

export interface WatchedBoard {
  type: string;
  code: string;
  name: string;
}

const state = ref<DashboardState | null>(null);

const LISTS = ["watchList", "stockWatchList", "stockPools", "tradePlans", "volumePriceAlerts"] as const;

/** The stored state (read once per page; later calls answer the same object). */
export async function loadDashboardState(): Promise<DashboardState> {
  if (state.value) return state.value;
  const loaded = await callJson<DashboardState>("load_dashboard_state");
  for (const key of LISTS) if (!Array.isArray(loaded[key])) (loaded as Record<string, unknown>)[key] = [];
  state.value = loaded;
  return loaded;
}

/** Writes the state; the host answers false when it could not. */
export async function saveDashboardState(): Promise<void> {
  if (!state.value) return;
  const saved = await call("save_dashboard_state", JSON.stringify(state.value));
  if (!saved) throw new Error("看板状态保存失败");
}

/**
 * Changes the state and writes it whole. When the write fails the state is put back as it was
 * before the change and the failure is thrown.
 */
export async function changeDashboardState(change: (state: DashboardState) => void): Promise<void> {
  const current = await loadDashboardState();
  const before = JSON.stringify(current);
  change(current);
  state.value = { ...current };
  try {
    await saveDashboardState();
  } catch (e) {
    state.value = JSON.parse(before) as DashboardState;
    throw e;
  }
}

export function useDashboardState() {
  return state;
}

/** Adds or removes a board in the watch list; answers whether it is now watched. */
export function toggleWatched(list: WatchedBoard[], board: WatchedBoard): boolean {
  const at = list.findIndex((w) => w.code === board.code && (w.type ?? "sector") === board.type);
  if (at >= 0) {
    list.splice(at, 1);
    return false;
  }
  list.push({ type: board.type, code: board.code, name: board.name });
  return true;
}
