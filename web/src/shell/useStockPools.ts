// The stock pools of the dashboards' state, read once (the state is only read here, never written).
import { computed, ref } from "vue";
import type { DashboardState } from "@/host/documents";
import { loadDashboardState } from "@/shell/dashboardState";
import { showError } from "@/shell/notices";
import { stockPools } from "@/shell/stockPools";

const state = ref<DashboardState | null>(null);
let loading: Promise<void> | null = null;

export function useStockPools() {
  if (!loading) {
    loading = loadDashboardState()
      .then((loaded) => {
        state.value = loaded;
      })
      .catch((e: unknown) => {
        loading = null;
        showError("读取股票池", e);
      });
  }
  return computed(() => stockPools(state.value));
}
