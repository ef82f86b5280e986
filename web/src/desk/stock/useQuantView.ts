// The quant view of one stock: each strategy's signal on demand, a backtest
// of a strategy at one click, and the stock's positions in the paper accounts and the manual
// portfolios.
import { computed, reactive, ref, watch, type Ref } from "vue";
import { callJson, errorText } from "@/host/client";
import type { BacktestResult, SignalDocument } from "@/host/documents";
import { useOverview } from "../useOverview";
import type { Valuation } from "../portfolios/portfolioTypes";

export interface StrategyLine {
  id: string;
  name: string;
  signal: SignalDocument | null;
  failure: string;
  running: boolean;
}

export interface HeldLine {
  book: string;
  kind: "paper" | "manual";
  quantity: number;
  averageCost: number | null;
  latestPrice: number | null;
  unrealizedPnl: number | null;
}

// The books as the overview lists them; a position's figures are read by type, never assumed.
function heldIn(books: readonly Valuation[], kind: HeldLine["kind"], code: string): HeldLine[] {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  return books.flatMap((book) =>
    (Array.isArray(book.positions) ? book.positions : [])
      .filter((p) => p?.code === code)
      .map((p) => ({ book: String(book.name ?? ""), kind, quantity: n(p.quantity) ?? 0, averageCost: n(p.avgCost), latestPrice: n(p.lastPrice), unrealizedPnl: n(p.unrealizedPnl) })),
  );
}

export function useQuantView(code: Ref<string>) {
  const { overview, strategies } = useOverview();
  const lines = ref<StrategyLine[]>([]);
  const backtest = reactive({ strategyId: "", result: null as BacktestResult | null, failure: "", running: false });

  watch([code, strategies], () => {
    lines.value = strategies.value.map((s) => ({ id: s.id, name: s.name, signal: null, failure: "", running: false }));
    Object.assign(backtest, { strategyId: "", result: null, failure: "" });
  }, { immediate: true });

  const held = computed(() => [
    ...heldIn((overview.value?.paperAccounts ?? []) as unknown as Valuation[], "paper", code.value),
    ...heldIn((overview.value?.manualPortfolios ?? []) as unknown as Valuation[], "manual", code.value),
  ]);

  async function signalOf(line: StrategyLine): Promise<void> {
    line.running = true;
    try {
      const answer = await callJson<SignalDocument>("quant_generate_signal", line.id, code.value, "{}");
      if (answer.ok === false) throw new Error((answer as { error?: string }).error ?? "信号生成失败");
      Object.assign(line, { signal: answer, failure: "" });
    } catch (e) {
      Object.assign(line, { signal: null, failure: errorText(e) });
    } finally {
      line.running = false;
    }
  }

  /** Every strategy's signal, one strategy at a time (plugin strategies start a worker each). */
  async function signalAll(): Promise<void> {
    for (const line of lines.value) await signalOf(line);
  }

  async function runBacktest(strategyId: string): Promise<void> {
    Object.assign(backtest, { strategyId, result: null, failure: "", running: true });
    try {
      const result = await callJson<BacktestResult>("quant_run_stock_backtest", strategyId, code.value, "{}");
      if (result.ok === false) throw new Error(result.error ?? "回测失败");
      backtest.result = result;
    } catch (e) {
      backtest.failure = errorText(e);
    } finally {
      backtest.running = false;
    }
  }

  return { lines, held, backtest, signalOf, signalAll, runBacktest };
}
