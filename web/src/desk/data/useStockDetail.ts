// One stored stock: its bars (more of them as the user zooms out), its quality report, and its
// deletion with the host's safety copy.
import { ref } from "vue";
import { callJson } from "@/host/client";
import type { DeleteBarsAnswer, StockBarDetail } from "@/host/documents";

export const FIRST_BARS = 260;
// The host answers at most this many bars of one stock.
export const MAX_BARS = 1200;

export function useStockDetail() {
  const detail = ref<StockBarDetail | null>(null);
  const loading = ref(false);
  const limit = ref(FIRST_BARS);

  async function open(code: string): Promise<void> {
    limit.value = FIRST_BARS;
    await load(code);
  }

  async function load(code: string): Promise<void> {
    loading.value = true;
    try {
      detail.value = await callJson<StockBarDetail>("quant_get_stock_bars", code, limit.value, "qfq");
    } finally {
      loading.value = false;
    }
  }

  /** Loads more bars when the user has zoomed out to the oldest bar shown and more exist. */
  async function loadMoreIfAtStart(startIndex: number): Promise<void> {
    const d = detail.value;
    if (!d || loading.value || startIndex > 0 || d.returnedRows >= d.totalRows || limit.value >= MAX_BARS) return;
    limit.value = Math.min(MAX_BARS, limit.value * 2);
    await load(d.code);
  }

  async function remove(): Promise<DeleteBarsAnswer | null> {
    const d = detail.value;
    if (!d) return null;
    const answer = await callJson<DeleteBarsAnswer>("quant_delete_stock_bars", d.code, d.adjustment || "qfq");
    detail.value = null;
    return answer;
  }

  return { detail, loading, open, loadMoreIfAtStart, remove };
}
