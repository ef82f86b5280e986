// The stored runs a page at a time, the run opened and the run compared with it; each host call
// here reads or deletes, and a deletion reloads the page it was on.
import { computed, ref, shallowRef } from "vue";
import { callJson } from "@/host/client";
import type { BacktestResult, StoredRunPage } from "@/host/documents";
import { offsetAfterDelete } from "./storedRuns";

export const STORED_RUNS_PER_PAGE = 50;

export function useStoredRuns() {
  const page = shallowRef<StoredRunPage | null>(null);
  const offset = ref(0);
  const opened = shallowRef<BacktestResult | null>(null);
  const compared = shallowRef<BacktestResult | null>(null);
  const loading = ref(false);

  async function load(at = offset.value): Promise<void> {
    loading.value = true;
    try {
      page.value = await callJson<StoredRunPage>("quant_list_backtest_runs", at, STORED_RUNS_PER_PAGE);
      offset.value = page.value.offset;
    } finally {
      loading.value = false;
    }
  }

  const hasNext = computed(() => !!page.value && page.value.offset + page.value.count < page.value.total);
  const hasPrevious = computed(() => offset.value > 0);
  const next = () => load(offset.value + STORED_RUNS_PER_PAGE);
  const previous = () => load(Math.max(0, offset.value - STORED_RUNS_PER_PAGE));

  const read = (runId: string) => callJson<BacktestResult>("quant_get_backtest_run", runId);

  /** Opens a run; a comparison with it goes when it was the run compared. */
  async function open(runId: string): Promise<void> {
    const run = await read(runId);
    if (compared.value?.runId === runId) compared.value = null;
    opened.value = run;
  }

  async function compareWith(runId: string): Promise<void> {
    compared.value = runId ? await read(runId) : null;
  }

  async function remove(runId: string): Promise<void> {
    await callJson("quant_delete_backtest_run", runId);
    if (opened.value?.runId === runId) opened.value = null;
    if (compared.value?.runId === runId) compared.value = null;
    const total = (page.value?.total ?? 1) - 1;
    await load(offsetAfterDelete(offset.value, STORED_RUNS_PER_PAGE, total));
  }

  return { page, offset, opened, compared, loading, load, hasNext, hasPrevious, next, previous, open, compareWith, remove };
}
