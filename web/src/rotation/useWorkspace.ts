// The start page's working lists (watched boards and stocks, pools, plans, alerts) read from and
// written to the dashboard state, every failure shown with the host's message.
import { computed } from "vue";
import { changeDashboardState, loadDashboardState, toggleWatched, useDashboardState, type WatchedBoard } from "@/shell/dashboardState";
import { showError } from "@/shell/notices";
import type { DashboardState } from "@/host/documents";
import { workspaceOf, type Workspace } from "./workspace";

export function useWorkspace() {
  const state = useDashboardState();
  const ws = computed<Workspace>(() =>
    state.value ? workspaceOf(state.value) : { stockWatchList: [], stockPools: [], tradePlans: [], volumePriceAlerts: [] },
  );
  const boards = computed(() => (state.value?.watchList ?? []) as WatchedBoard[]);

  async function load(): Promise<void> {
    try {
      await loadDashboardState();
    } catch (e) {
      showError("读取看板状态", e);
    }
  }

  async function guarded(what: string, change: (state: DashboardState) => void): Promise<boolean> {
    try {
      await changeDashboardState(change);
      return true;
    } catch (e) {
      showError(what, e);
      return false;
    }
  }

  /** Applies an edit and writes the state whole; answers whether it was kept. */
  const edit = (what: string, change: (ws: Workspace) => void) => guarded(what, (s) => change(workspaceOf(s)));

  const toggleBoard = (board: WatchedBoard) =>
    guarded("保存关注列表", (s) => void toggleWatched(s.watchList as WatchedBoard[], board));

  const isWatched = (type: string, code: string) => boards.value.some((b) => (b.type ?? "sector") === type && b.code === code);

  return { ws, boards, load, edit, toggleBoard, isWatched };
}
