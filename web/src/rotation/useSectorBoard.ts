// The industry board and the watched boards: fetched through the proxy, refreshed on a timer,
// the watch list kept in the dashboard state.
import { computed, onUnmounted, ref } from "vue";
import { fetchText } from "@/host/client";
import { loadDashboardState, saveDashboardState, toggleWatched, useDashboardState } from "@/shell/dashboardState";
import { showError } from "@/shell/notices";
import { INDUSTRY_BOARD_URL, readSectorBoard, type SectorRow } from "./sectorBoard";

export const REFRESH_MS = 60_000;

export function useSectorBoard() {
  const rows = ref<SectorRow[]>([]);
  const updatedAt = ref("");
  const failure = ref("");
  const loading = ref(false);
  const state = useDashboardState();

  const watched = computed(() =>
    (state.value?.watchList ?? [])
      .filter((w) => (w.type ?? "sector") === "sector")
      .map((w) => ({ ...w, live: rows.value.find((r) => r.code === w.code) ?? null })),
  );

  async function refresh() {
    loading.value = true;
    try {
      rows.value = readSectorBoard(await fetchText(INDUSTRY_BOARD_URL, { quiet: true }));
      updatedAt.value = new Date().toLocaleTimeString("zh-CN");
      failure.value = "";
    } catch (e) {
      failure.value = e instanceof Error ? e.message : String(e);
    } finally {
      loading.value = false;
    }
  }

  async function toggle(row: { code: string; name: string }) {
    const loaded = await loadDashboardState();
    toggleWatched(loaded.watchList as { type: string; code: string; name: string }[], { type: "sector", code: row.code, name: row.name });
    try {
      await saveDashboardState();
    } catch (e) {
      showError("保存关注列表", e);
    }
  }

  const isWatched = (code: string) => watched.value.some((w) => w.code === code);

  const timer = setInterval(() => void refresh(), REFRESH_MS);
  onUnmounted(() => clearInterval(timer));

  return { rows, updatedAt, failure, loading, watched, refresh, toggle, isWatched, loadState: loadDashboardState };
}
