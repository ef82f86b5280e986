// A scan of one strategy over a universe, with progress and cancel: the form, the pools and
// books it may draw on (the dashboard state is only read here), and the run.
import { computed, nextTick, reactive, shallowRef } from "vue";
import { useRun } from "@/components/useRun";
import { runJson } from "@/host/client";
import { loadDashboardState } from "@/shell/dashboardState";
import { showError } from "@/shell/notices";
import { useOverview } from "../useOverview";
import type { PaperAccountView, ManualPortfolioView } from "../portfolios/portfolioTypes";
import { emptyScanForm, scanBlocker, scanOptions, type ScanSources } from "./scanOptions";
import { stockPools } from "@/shell/stockPools";
import { holdingsChoices, type StockPoolChoice } from "./universe";
import type { ScanDocument } from "./signalTypes";

export function useScan() {
  const { overview, reload } = useOverview();
  const form = reactive({ strategyId: "", ...emptyScanForm() });
  const pools = shallowRef<StockPoolChoice[]>([]);

  const sources = computed<ScanSources>(() => ({
    pools: pools.value,
    holdings: holdingsChoices(
      (overview.value?.paperAccounts ?? []) as unknown as PaperAccountView[],
      (overview.value?.manualPortfolios ?? []) as unknown as ManualPortfolioView[],
    ),
  }));
  const blocker = computed(() => scanBlocker(form, sources.value));

  async function loadPools(): Promise<void> {
    try {
      pools.value = stockPools(await loadDashboardState());
      if (!form.poolId) form.poolId = pools.value[0]?.id ?? "";
    } catch (e) {
      showError("读取股票池", e);
    }
  }

  const run = useRun((control) =>
    runJson<ScanDocument>("quant_scan_signals", [form.strategyId, JSON.stringify(scanOptions(form, sources.value))], control),
  );

  async function start(): Promise<void> {
    const started = performance.now();
    const result = await run.start();
    if (!result && run.error.value) showError("信号扫描", run.error.value);
    if (result) {
      await nextTick();
      console.info(`信号扫描 ${result.scanned} 只，点击到显示 ${Math.round(performance.now() - started)} ms`);
    }
    // The scan stored its actionable signals: the newest list changes with it.
    if (result) await reload().catch((e) => showError("读取数据概览", e));
  }

  return { form, sources, blocker, loadPools, run, start };
}
