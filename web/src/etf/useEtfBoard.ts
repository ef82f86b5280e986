// The ETF board: the cached board drawn first, then the quotes through the proxy, refreshed while
// the market trades. Every good answer is kept in the host's ETF cache (with the watch list) and
// as the day's ETF snapshot; when the network fails the cached board stays, saying how old it is.
import { computed, onUnmounted, ref } from "vue";
import { callJson, errorText, fetchText, HostError } from "@/host/client";
import { formatTimestamp } from "@/shell/format";
import { showError, showOffline } from "@/shell/notices";
import { ageText, localTimestamp } from "@/rotation/marketSnapshot";
import { isTradingTime, latestTradeDate } from "@/rotation/tradingCalendar";
import { ETF_BOARD_URL, etfSummary, readEtfBoard, readEtfCache, toggleEtfWatch, type EtfDocument, type EtfRow } from "./etfBoard";

export const REFRESH_MS = 60_000;

async function loadCache(): Promise<EtfDocument | null> {
  try {
    return readEtfCache(await callJson("load_etf_cache"));
  } catch (e) {
    if (e instanceof HostError && e.message === "not_found") return null;
    throw e;
  }
}

export function useEtfBoard() {
  const doc = ref<EtfDocument>({ savedAt: "", tradeDate: "", summary: {}, rows: [], watchList: [], sourceHealth: {} });
  const offline = ref(false);
  const failure = ref("");
  const loading = ref(false);
  const onlyWatched = ref(false);

  const rows = computed<EtfRow[]>(() => {
    if (!onlyWatched.value) return doc.value.rows;
    const codes = new Set(doc.value.watchList.map((w) => w.code));
    return doc.value.rows.filter((r) => codes.has(r.code));
  });
  const summary = computed(() => etfSummary(doc.value.rows));
  const status = computed(() => {
    if (!doc.value.savedAt) return failure.value ? `行情获取失败：${failure.value}` : "正在获取行情…";
    const when = formatTimestamp(doc.value.savedAt);
    const why = loading.value ? "正在获取实时行情…" : failure.value || "实时行情暂不可用";
    if (offline.value) return `显示 ${when} 缓存的行情（${ageText(doc.value.savedAt, new Date())}；${why}）`;
    return `更新于 ${when}，共 ${doc.value.rows.length} 只` + (isTradingTime(new Date()) ? `，每 ${REFRESH_MS / 1000} 秒刷新` : "，休市期间不自动刷新");
  });

  async function showCached(): Promise<void> {
    try {
      const cached = await loadCache();
      if (cached) {
        doc.value = cached;
        offline.value = true;
      }
    } catch (e) {
      showError("读取 ETF 缓存", e);
    }
  }

  async function keep(next: EtfDocument): Promise<void> {
    const text = JSON.stringify(next);
    await callJson("save_etf_cache", text).catch((e: unknown) => showError("保存 ETF 缓存", e));
    await callJson("save_etf_snapshot", text).catch((e: unknown) => showError("保存 ETF 快照", e));
  }

  async function refresh(): Promise<void> {
    if (loading.value) return;
    loading.value = true;
    const now = new Date();
    try {
      const fresh = readEtfBoard(await fetchText(ETF_BOARD_URL, { quiet: true, timeoutSeconds: 6 }));
      const savedAt = localTimestamp(now);
      doc.value = {
        ...doc.value, savedAt, tradeDate: latestTradeDate(now), rows: fresh, summary: etfSummary(fresh),
        sourceHealth: { quotes: { state: "ok", checkedAt: savedAt } },
      };
      offline.value = false;
      failure.value = "";
      await keep(doc.value);
    } catch (e) {
      failure.value = errorText(e);
      if (doc.value.rows.length) {
        offline.value = true;
        showOffline("ETF 行情");
      }
    } finally {
      loading.value = false;
    }
  }

  /** Watches or unwatches an ETF; the watch list lives in the ETF cache with the rows. */
  async function toggleWatch(row: { code: string; name: string }): Promise<void> {
    try {
      doc.value = { ...doc.value, watchList: toggleEtfWatch(doc.value.watchList, row) };
      await callJson("save_etf_cache", JSON.stringify(doc.value));
    } catch (e) {
      showError("保存 ETF 自选", e);
    }
  }

  const isWatched = (code: string) => doc.value.watchList.some((w) => w.code === code);

  const timer = setInterval(() => isTradingTime(new Date()) && void refresh(), REFRESH_MS);
  onUnmounted(() => clearInterval(timer));

  return { doc, rows, summary, status, offline, loading, onlyWatched, refresh, showCached, toggleWatch, isWatched };
}
