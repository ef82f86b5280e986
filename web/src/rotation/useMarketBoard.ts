// The start page's market: the newest stored day drawn at once, then the live market through the
// proxy, refreshed and saved as a snapshot on timers that run only while the market trades. When
// no provider answers, the newest stored day stays on screen with the offline notice.
import { computed, onUnmounted, ref, shallowRef } from "vue";
import { showError, showOffline } from "@/shell/notices";
import { formatTimestamp } from "@/shell/format";
import { refreshLive } from "./liveMarket";
import { ageText, dateText, snapshotDocument, type MarketView } from "./marketSnapshot";
import { emptyHealth } from "./providerHealth";
import { newestStoredDay, saveSnapshot } from "./snapshotStore";
import { isTradingTime, marketPhase, PHASE_TEXT } from "./tradingCalendar";

export const REFRESH_MS = 60_000;
export const SNAPSHOT_MS = 5 * 60_000;

export type BoardSource = "waiting" | "live" | "stored";

function emptyView(): MarketView {
  return { tradeDate: "", savedAt: "", summary: null, sectors: [], concepts: [], limitUps: [], health: emptyHealth(), alerts: [] };
}

export function useMarketBoard(watchList: () => readonly unknown[]) {
  const view = shallowRef<MarketView>(emptyView());
  const source = ref<BoardSource>("waiting");
  const loading = ref(false);
  const lastSaved = ref("");
  const phase = ref(marketPhase(new Date()));

  /** Shows the newest stored day (before the first live answer, or when none comes). */
  async function showNewestStored(): Promise<boolean> {
    try {
      const day = await newestStoredDay();
      if (!day) return false;
      view.value = day.view;
      source.value = "stored";
      return true;
    } catch (e) {
      showError("读取最近的行情快照", e);
      return false;
    }
  }

  async function refresh(): Promise<void> {
    if (loading.value) return;
    loading.value = true;
    phase.value = marketPhase(new Date());
    try {
      const result = await refreshLive(view.value);
      if (result.answered) {
        view.value = result.view;
        source.value = "live";
        await keepClosingDay();
      } else {
        view.value = { ...view.value, health: result.view.health };
        if (source.value === "stored") showOffline("行情");
      }
    } finally {
      loading.value = false;
    }
  }

  async function saveNow(): Promise<void> {
    if (source.value !== "live") return;
    try {
      const answer = await saveSnapshot(snapshotDocument(view.value, watchList()));
      lastSaved.value = answer.skipped ? "" : view.value.savedAt;
    } catch (e) {
      showError("保存行情快照", e);
    }
  }

  // The day's last figures are kept once after the close, so a day that ends while the page is
  // open (or a page opened after the close) stores its final state too.
  let closingSaved = "";
  async function keepClosingDay(): Promise<void> {
    if (phase.value !== "after-close" || closingSaved === view.value.tradeDate) return;
    closingSaved = view.value.tradeDate;
    await saveNow();
  }

  const status = computed(() => {
    const v = view.value;
    if (source.value === "waiting") {
      if (loading.value) return "正在获取行情…";
      const failed = Object.values(v.health).some((h) => h.state === "failed");
      return failed ? "实时行情获取失败（见数据源状态），也没有保存过的快照" : "暂无行情，也没有保存过的快照";
    }
    const when = `${dateText(v.tradeDate)} ${formatTimestamp(v.savedAt).slice(11)}`;
    if (source.value === "stored") return `显示 ${when} 保存的快照（${ageText(v.savedAt, new Date())}，实时行情暂不可用）`;
    return `实时行情，更新于 ${formatTimestamp(v.savedAt)}；${PHASE_TEXT[phase.value]}` +
      (isTradingTime(new Date()) ? `，每 ${REFRESH_MS / 1000} 秒刷新` : "，休市期间不自动刷新");
  });

  const whileTrading = (work: () => Promise<void>) => () => {
    phase.value = marketPhase(new Date());
    if (isTradingTime(new Date())) void work();
  };
  const refreshTimer = setInterval(whileTrading(refresh), REFRESH_MS);
  const snapshotTimer = setInterval(whileTrading(saveNow), SNAPSHOT_MS);
  onUnmounted(() => {
    clearInterval(refreshTimer);
    clearInterval(snapshotTimer);
  });

  return { view, source, loading, status, lastSaved, phase, refresh, saveNow, showNewestStored };
}
