// The workbench overview shared by the sections: read once, replaced whenever an operation
// answers with a fresh one (imports, deletions), re-read on demand.
import { ref } from "vue";
import { callJson } from "@/host/client";
import type { Overview, StrategyRecord } from "@/host/documents";

const overview = ref<Overview | null>(null);
const strategies = ref<StrategyRecord[]>([]);
const loading = ref(false);

export function useOverview() {
  async function reload(): Promise<void> {
    loading.value = true;
    try {
      const [fresh, list] = await Promise.all([
        callJson<Overview>("quant_get_overview"),
        callJson<{ strategies: StrategyRecord[] }>("quant_list_strategies"),
      ]);
      overview.value = fresh;
      strategies.value = list.strategies ?? [];
    } finally {
      loading.value = false;
    }
  }

  function apply(fresh: Overview | undefined | null): void {
    if (!fresh) return;
    overview.value = fresh;
    strategies.value = fresh.strategies ?? strategies.value;
  }

  function setStrategies(list: StrategyRecord[]): void {
    strategies.value = list;
  }

  return { overview, strategies, loading, reload, apply, setStrategies };
}
