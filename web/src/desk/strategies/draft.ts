// A strategy as the editor holds it, read from a stored record or a document and written back
// as the document and the save payload the host takes.
import type { StrategyDsl, StrategyRecord } from "@/host/documents";
import { newGroup, readGroup, writeNode, type Group } from "./ruleModel";
import { emptyRisk, executionRulesOf, RISK_KEYS, type RiskValues } from "./vocabulary";

export type StrategyMode = "rule" | "python" | "python_plugin";

export interface StrategyDraft {
  id: string; // "" for a strategy not yet saved
  name: string;
  mode: StrategyMode;
  entry: Group;
  exit: Group;
  code: string; // script modes
  parameters: Record<string, unknown>; // plugin mode
  risk: RiskValues;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function modeOf(dsl: StrategyDsl | null | undefined): StrategyMode {
  const mode = typeof dsl?.mode === "string" ? dsl.mode.trim().toLowerCase() : "";
  return mode === "python" || mode === "python_plugin" ? mode : "rule";
}

function readRisk(value: unknown): RiskValues {
  const risk = emptyRisk();
  if (!isObject(value)) return risk;
  for (const key of RISK_KEYS) {
    const v = value[key];
    if (typeof v === "number" && Number.isFinite(v)) risk[key] = v;
  }
  risk.executionRules = executionRulesOf(value.executionRules);
  return risk;
}

function scriptCode(dsl: StrategyDsl): string {
  const python = dsl.python;
  const code = isObject(python) ? python.code : dsl.code;
  return typeof code === "string" ? code : "";
}

/** A draft of the document; a rule group the editor cannot show throws a RuleReadError. */
export function draftFromDocument(dsl: StrategyDsl, name = "", id = ""): StrategyDraft {
  const mode = modeOf(dsl);
  const rule = mode === "rule";
  return {
    id,
    name,
    mode,
    entry: rule ? readGroup(dsl.entry, "入场") : newGroup("all"),
    exit: rule ? readGroup(dsl.exit, "出场") : newGroup("any"),
    code: rule ? "" : scriptCode(dsl),
    parameters: isObject(dsl.parameters) ? { ...dsl.parameters } : {},
    risk: readRisk(dsl.risk),
  };
}

export function draftFromRecord(record: StrategyRecord): StrategyDraft {
  return draftFromDocument(record.dsl ?? {}, record.name, record.id);
}

/** The risk keys the user set; the host fills in the others. */
export function riskDocument(risk: RiskValues): Record<string, number | string> {
  const document: Record<string, number | string> = {};
  for (const key of RISK_KEYS) {
    const value = risk[key];
    if (value !== null && Number.isFinite(value)) document[key] = value;
  }
  if (risk.executionRules) document.executionRules = risk.executionRules;
  return document;
}

/** The strategy document of the draft, in the key order the host stores. */
export function documentOf(draft: StrategyDraft): StrategyDsl {
  const risk = riskDocument(draft.risk);
  if (draft.mode === "rule") return { entry: writeNode(draft.entry), exit: writeNode(draft.exit), risk };
  if (draft.mode === "python") return { mode: "python", python: { code: draft.code }, risk };
  return { mode: "python_plugin", python: { code: draft.code }, parameters: draft.parameters, risk };
}

/** What quant_save_strategy takes: with the id a new version of that strategy, without it a new one. */
export function savePayload(draft: StrategyDraft): string {
  const payload: Record<string, unknown> = { name: draft.name.trim(), dsl: documentOf(draft) };
  if (draft.id) payload.id = draft.id;
  return JSON.stringify(payload);
}

/** The payload that renames a stored strategy: its current document under the new name. */
export function renamePayload(record: StrategyRecord, name: string): string {
  return JSON.stringify({ id: record.id, name: name.trim(), dsl: record.dsl });
}

/** The payload that copies a stored strategy as a new one. */
export function copyPayload(record: StrategyRecord, taken: readonly string[]): string {
  return JSON.stringify({ name: copyName(record.name, taken), dsl: record.dsl });
}

/** "名称 副本", then "名称 副本2" and on, past the names already taken. */
export function copyName(name: string, taken: readonly string[]): string {
  const base = `${name} 副本`;
  if (!taken.includes(base)) return base;
  let n = 2;
  while (taken.includes(`${base}${n}`)) n += 1;
  return `${base}${n}`;
}
