// The editor's state: the draft being edited, its document as JSON text beside it (editable and
// read back), and the host's message when it refused the last save.
import { computed, ref, watch } from "vue";
import type { StrategyDsl, StrategyRecord } from "@/host/documents";
import { errorText } from "@/host/client";
import { documentOf, draftFromDocument, draftFromRecord, type StrategyDraft } from "./draft";
import type { StrategyTemplate } from "./templates";

const BLANK: StrategyDsl = { entry: { all: [{ gt: ["close", "ma20"] }] }, exit: { any: [{ lt: ["close", "ma20"] }] }, risk: {} };

export function useStrategyEditor() {
  const draft = ref<StrategyDraft>(draftFromDocument(BLANK, "自定义策略"));
  const hostMessage = ref(""); // the host's refusal of the last save
  const jsonText = ref("");
  const jsonError = ref("");
  const jsonEdited = ref(false);

  const documentText = computed(() => JSON.stringify(documentOf(draft.value), null, 2));
  watch(documentText, (text) => {
    if (jsonEdited.value) return;
    jsonText.value = text;
  }, { immediate: true });

  function replace(next: StrategyDraft): void {
    draft.value = next;
    hostMessage.value = "";
    jsonError.value = "";
    jsonEdited.value = false;
    jsonText.value = documentText.value;
  }

  /** Opens a record; answers false (and says why) when its rules cannot be shown as groups. */
  function open(record: StrategyRecord): boolean {
    try {
      replace(draftFromRecord(record));
      return true;
    } catch (e) {
      // Shown as its JSON, to be corrected there and applied to this strategy (saving waits).
      draft.value = { ...draft.value, id: record.id, name: record.name };
      jsonText.value = JSON.stringify(record.dsl, null, 2);
      jsonEdited.value = true;
      jsonError.value = errorText(e);
      return false;
    }
  }

  function openTemplate(template: StrategyTemplate): void {
    replace(draftFromDocument(template.dsl, template.name));
  }

  function editJson(text: string): void {
    jsonText.value = text;
    jsonEdited.value = true;
    jsonError.value = "";
  }

  /** Reads the edited JSON back into the draft, keeping its id and name. */
  function applyJson(): void {
    try {
      const parsed = JSON.parse(jsonText.value) as unknown;
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("策略文档必须是对象");
      const { id, name } = draft.value;
      replace(draftFromDocument(parsed as StrategyDsl, name, id));
    } catch (e) {
      jsonError.value = errorText(e);
    }
  }

  function discardJson(): void {
    jsonEdited.value = false;
    jsonError.value = "";
    jsonText.value = documentText.value;
  }

  return { draft, hostMessage, jsonText, jsonError, jsonEdited, open, openTemplate, replace, editJson, applyJson, discardJson };
}
