// The catalogue's actions: save a draft, copy, rename and delete a stored strategy. Each answers
// the stored record (or nothing) and refreshes the shared list; a refusal throws with the host's
// own message for the caller to show.
import { callJson } from "@/host/client";
import type { Overview, StrategyRecord } from "@/host/documents";
import { useOverview } from "../useOverview";
import { copyPayload, renamePayload, savePayload, type StrategyDraft } from "./draft";

interface SaveAnswer {
  strategy: StrategyRecord;
}

interface DeleteAnswer {
  strategies: StrategyRecord[];
  overview: Overview;
}

export function useCatalogue() {
  const { strategies, setStrategies, apply } = useOverview();

  async function refresh(): Promise<void> {
    const list = await callJson<{ strategies: StrategyRecord[] }>("quant_list_strategies");
    setStrategies(list.strategies ?? []);
  }

  async function store(payload: string): Promise<StrategyRecord> {
    const answer = await callJson<SaveAnswer>("quant_save_strategy", payload);
    await refresh();
    return answer.strategy;
  }

  const save = (draft: StrategyDraft) => store(savePayload(draft));
  const copy = (record: StrategyRecord) => store(copyPayload(record, strategies.value.map((s) => s.name)));
  const rename = (record: StrategyRecord, name: string) => store(renamePayload(record, name));

  async function remove(record: StrategyRecord): Promise<void> {
    const answer = await callJson<DeleteAnswer>("quant_delete_strategy", record.id);
    apply(answer.overview);
    setStrategies(answer.strategies ?? []);
  }

  return { strategies, save, copy, rename, remove };
}
