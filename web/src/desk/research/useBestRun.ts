// The best trial's run: its parameter set kept as a new version of the strategy, then backtested
// over the same stock or universe, with the full result (figures, equity, trades).
import { callJson, runJson } from "@/host/client";
import type { BacktestResult, StrategyRecord } from "@/host/documents";
import { useRun } from "@/components/useRun";
import { useCatalogue } from "../strategies/useCatalogue";
import { draftWithParameters } from "../strategies/parameterSet";
import { backtestOptionsJson } from "../strategies/backtestSummary";
import { marketOptionsJson, type MarketForm } from "./marketOptions";
import type { ResearchForm } from "./researchOptions";

export interface BestRun {
  saved: StrategyRecord;
  result: BacktestResult;
}

export function useBestRun() {
  const catalogue = useCatalogue();
  return useRun<BestRun, [ResearchForm, Record<string, unknown>]>(async (control, form, params) => {
    const record = catalogue.strategies.value.find((s) => s.id === form.strategyId);
    if (!record) throw new Error("策略不存在，请刷新后重试");
    const saved = await catalogue.save(draftWithParameters(record, params));
    const result =
      form.scope === "stock"
        ? await callJson<BacktestResult>("quant_run_stock_backtest", saved.id, form.code, backtestOptionsJson(form))
        : await runJson<BacktestResult>("quant_run_market_backtest", [saved.id, marketOptionsJson(form as MarketForm)], control);
    if (result.ok === false) throw new Error(result.error ?? "回测失败");
    return { saved, result };
  });
}
