// The workbench overview shared by the sections: read once, replaced whenever an operation
// answers with a fresh one (imports, deletions), re-read on demand.
import { computed, ref } from "vue";
import { callJson } from "@/host/client";
import type { Overview, StockListing, StockSummaryRow, StrategyRecord } from "@/host/documents";

const overview = ref<Overview | null>(null);
const strategies = ref<StrategyRecord[]>([]);
// Every stored stock; the overview's own list holds the most recent 500.
const stocks = ref<StockSummaryRow[]>([]);
const loading = ref(false);
// Every stored stock as the stock pickers offer it.
const stockOptions = computed(() => stocks.value.map((s) => ({ code: s.code, name: s.name })));

async function reloadStocks(): Promise<void> {
  stocks.value = (await callJson<StockListing>("quant_list_stocks")).stocks ?? [];
}

export function useOverview() {
  async function reload(): Promise<void> {
    loading.value = true;
    try {
      // The overview carries the whole strategy catalogue.
      const [fresh] = await Promise.all([callJson<Overview>("quant_get_overview"), reloadStocks()]);
      overview.value = fresh;
      strategies.value = fresh.strategies ?? [];
    } finally {
      loading.value = false;
    }
  }

  /** Takes the overview an operation answered with; the full stock list is read again. */
  async function apply(fresh: Overview | undefined | null): Promise<void> {
    if (!fresh) return;
    overview.value = fresh;
    strategies.value = fresh.strategies ?? strategies.value;
    await reloadStocks();
  }

  function setStrategies(list: StrategyRecord[]): void {
    strategies.value = list;
  }

  return { overview, strategies, stocks, stockOptions, loading, reload, apply, setStrategies };
}
