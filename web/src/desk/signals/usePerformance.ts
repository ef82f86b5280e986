// Signal performance for one strategy or all: the horizons typed by the user, the host's figures
// and the K-line of the signal chosen to see its outcome.
import { reactive, ref, shallowRef } from "vue";
import { useRun } from "@/components/useRun";
import { callJson, runJson } from "@/host/client";
import type { DailyBar, StockBarDetail } from "@/host/documents";
import { showError } from "@/shell/notices";
import { DEFAULT_HORIZONS_TEXT, performanceOptions } from "./performance";
import type { EvaluatedSignal, PerformanceDocument } from "./signalTypes";

const OUTCOME_BARS = 1200; // the most the host answers

export function usePerformance() {
  const form = reactive({ strategyId: "", horizonsText: DEFAULT_HORIZONS_TEXT, limit: 200 as number | null });
  const chosen = shallowRef<EvaluatedSignal | null>(null);
  const horizon = ref(0);
  const bars = shallowRef<DailyBar[]>([]);

  const run = useRun((control) =>
    runJson<PerformanceDocument>(
      "quant_get_signal_performance",
      [form.strategyId, JSON.stringify(performanceOptions(form.horizonsText, form.limit))],
      control,
    ),
  );

  async function start(): Promise<void> {
    chosen.value = null;
    const result = await run.start();
    if (!result && run.error.value) showError("信号后验", run.error.value);
    if (result) form.horizonsText = result.horizons.join(" ");
  }

  async function choose(row: EvaluatedSignal): Promise<void> {
    chosen.value = row;
    horizon.value = row.outcomes[row.outcomes.length - 1]?.horizon ?? 0;
    try {
      bars.value = (await callJson<StockBarDetail>("quant_get_stock_bars", row.code, OUTCOME_BARS)).bars ?? [];
    } catch (e) {
      bars.value = [];
      showError("读取K线", e);
    }
  }

  return { form, run, start, chosen, horizon, bars, choose };
}
