// The search box's choices as the user types: the stored stocks that match first, then what the
// providers' search service suggests (asked once the typing pauses; older answers are dropped).
import { computed, ref, watch, type Ref } from "vue";
import { errorText, fetchText } from "@/host/client";
import { matchStocks, type StockOption } from "@/components/stockSearch";
import { readStockSuggest, stockSuggestUrl } from "../market/stockSuggest";
import { searchChoices } from "./recentStocks";

const PAUSE_MS = 250;
const STORED_MATCHES = 8;
const TIMEOUT_SECONDS = 4;

export function useStockSearch(stored: Ref<readonly StockOption[]>) {
  const query = ref("");
  const suggested = ref<StockOption[]>([]);
  const failure = ref("");
  const storedCodes = computed(() => new Set(stored.value.map((s) => s.code)));
  let timer: ReturnType<typeof setTimeout> | undefined;
  let asked = 0;

  async function ask(text: string): Promise<void> {
    const mine = ++asked;
    try {
      const rows = readStockSuggest(await fetchText(stockSuggestUrl(text), { quiet: true, timeoutSeconds: TIMEOUT_SECONDS }));
      if (mine !== asked) return;
      suggested.value = rows.map((r) => ({ code: r.code, name: r.name }));
      failure.value = "";
    } catch (e) {
      if (mine === asked) failure.value = errorText(e);
    }
  }

  watch(query, (text) => {
    clearTimeout(timer);
    asked++;
    suggested.value = [];
    if (text.trim()) timer = setTimeout(() => void ask(text), PAUSE_MS);
  });

  const choices = computed(() =>
    query.value.trim() ? searchChoices(matchStocks(stored.value, query.value, STORED_MATCHES), [], suggested.value) : [],
  );

  return { query, choices, failure, isStored: (code: string) => storedCodes.value.has(code) };
}
