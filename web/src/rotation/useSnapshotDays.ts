// The stored days of the market: the day picker's list, one day shown exactly as it was saved,
// its deletion after the user confirms it, and a stock's limit-up history across the days.
import { ref, shallowRef } from "vue";
import { notify, showError } from "@/shell/notices";
import type { SnapshotListRow, StockHistoryRecord, StoredDay } from "./marketSnapshot";
import { dateText } from "./marketSnapshot";
import { deleteSnapshot, findStockHistory, listSnapshots, loadSnapshot } from "./snapshotStore";

export function useSnapshotDays() {
  const days = ref<SnapshotListRow[]>([]);
  const shown = shallowRef<StoredDay | null>(null);
  const pendingDelete = ref("");
  const history = ref<StockHistoryRecord[] | null>(null);
  const historyOf = ref({ code: "", name: "" });

  async function reload(): Promise<void> {
    try {
      days.value = await listSnapshots();
    } catch (e) {
      showError("读取快照列表", e);
    }
  }

  async function show(date: string): Promise<void> {
    if (!date) {
      shown.value = null;
      return;
    }
    try {
      shown.value = await loadSnapshot(date);
    } catch (e) {
      showError(`读取 ${dateText(date)} 的快照`, e);
    }
  }

  async function confirmDelete(): Promise<void> {
    const date = pendingDelete.value;
    pendingDelete.value = "";
    if (!date) return;
    try {
      await deleteSnapshot(date);
      if (shown.value?.view.tradeDate === date) shown.value = null;
      notify("info", `已删除 ${dateText(date)} 的快照`);
    } catch (e) {
      showError(`删除 ${dateText(date)} 的快照`, e);
    }
    await reload();
  }

  async function lookUp(code: string, name: string): Promise<void> {
    historyOf.value = { code, name };
    history.value = null;
    try {
      history.value = await findStockHistory(code);
    } catch (e) {
      history.value = [];
      showError(`查询 ${name || code} 的涨停历史`, e);
    }
  }

  return { days, shown, pendingDelete, history, historyOf, reload, show, confirmDelete, lookUp };
}
