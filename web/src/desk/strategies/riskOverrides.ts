// Risk overrides of a single-stock run. The backtest reads the risk block of the strategy version
// it runs, so overrides are kept as a new version of the strategy (older versions stay, and the
// run records the version it used).
import type { StrategyRecord } from "@/host/documents";
import { draftFromRecord, riskDocument, type StrategyDraft } from "./draft";
import { executionRulesOf, RISK_KEYS, type RiskValues } from "./vocabulary";

/** The keys whose override differs from the stored value. */
export function changedRisk(record: StrategyRecord, overrides: RiskValues): Partial<RiskValues> {
  const stored = (record.dsl?.risk ?? {}) as Record<string, unknown>;
  const set = riskDocument(overrides);
  const keys: (keyof RiskValues)[] = [...RISK_KEYS, "executionRules"];
  return Object.fromEntries(keys.filter((k) => k in set && set[k] !== stored[k]).map((k) => [k, set[k]])) as Partial<RiskValues>;
}

/** The draft of the strategy with the overrides applied, or null when nothing changes. */
export function draftWithRisk(record: StrategyRecord, overrides: RiskValues): StrategyDraft | null {
  const changed = changedRisk(record, overrides);
  if (Object.keys(changed).length === 0) return null;
  const draft = draftFromRecord(record);
  Object.assign(draft.risk, changed);
  return draft;
}

/** The stored risk values, as the placeholders of the override fields. */
export function storedRisk(record: StrategyRecord | undefined): Partial<RiskValues> {
  const stored = (record?.dsl?.risk ?? {}) as Record<string, unknown>;
  const values: Partial<RiskValues> = Object.fromEntries(RISK_KEYS.filter((k) => typeof stored[k] === "number").map((k) => [k, stored[k] as number]));
  const rules = executionRulesOf(stored.executionRules);
  if (rules) values.executionRules = rules;
  return values;
}
