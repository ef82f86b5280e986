// The ETF board: quotes through the proxy, kept in the host's ETF cache; when the network fails
// the cached board is shown and the page says so.
import { ref } from "vue";
import { callJson, fetchText } from "@/host/client";
import { showError, showOffline } from "@/shell/notices";
import { cachedEtfRows, ETF_BOARD_URL, readEtfBoard, type EtfRow } from "./etfBoard";

export function useEtfBoard() {
  const rows = ref<EtfRow[]>([]);
  const status = ref("正在获取行情…");
  const offline = ref(false);
  const loading = ref(false);

  async function showCached(reason: string) {
    try {
      const cached = cachedEtfRows(await callJson("load_etf_cache"));
      rows.value = cached;
      offline.value = cached.length > 0;
      status.value = `行情获取失败：${reason}` + (cached.length ? "（显示缓存数据）" : "");
      if (cached.length) showOffline("ETF 行情");
    } catch {
      rows.value = [];
      status.value = `行情获取失败：${reason}`;
    }
  }

  async function refresh() {
    loading.value = true;
    try {
      const fresh = readEtfBoard(await fetchText(ETF_BOARD_URL, { quiet: true }));
      rows.value = fresh;
      offline.value = false;
      status.value = `更新于 ${new Date().toLocaleTimeString("zh-CN")}，共 ${fresh.length} 只`;
      await callJson("save_etf_cache", JSON.stringify({ rows: fresh })).catch((e: unknown) => showError("保存 ETF 缓存", e));
    } catch (e) {
      await showCached(e instanceof Error ? e.message : String(e));
    } finally {
      loading.value = false;
    }
  }

  return { rows, status, offline, loading, refresh };
}
