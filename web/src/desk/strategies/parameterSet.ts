// A parameter set of an optimisation applied to a strategy's draft, path by path: "risk.<key>"
// sets a risk key, "entry.volume_ratio_20" the threshold of the entry's volume-ratio comparison
// (added to the entry group where it has none), and any other path a script parameter.
import type { StrategyRecord } from "@/host/documents";
import { draftFromRecord, type StrategyDraft } from "./draft";
import { newComparison, type Comparison, type Group } from "./ruleModel";
import { RISK_KEYS, type RiskKey } from "./vocabulary";

const VOLUME_THRESHOLD = "entry.volume_ratio_20";
const VOLUME_FIELD = "volume_ratio_20";

function isVolumeComparison(node: Group["items"][number]): node is Comparison {
  return node.kind === "compare" && node.op === "gt" && node.left.kind === "field" && node.left.name === VOLUME_FIELD;
}

function setVolumeThreshold(entry: Group, value: number): void {
  const found = entry.items.find(isVolumeComparison);
  if (found) found.right = { kind: "number", value };
  else entry.items.push(newComparison("gt", VOLUME_FIELD, { kind: "number", value }));
}

function applyPath(draft: StrategyDraft, path: string, value: unknown): void {
  const riskKey = path.startsWith("risk.") ? path.slice(5) : "";
  if (riskKey) {
    if (RISK_KEYS.includes(riskKey as RiskKey) && typeof value === "number") draft.risk[riskKey as RiskKey] = value;
  } else if (path === VOLUME_THRESHOLD) {
    if (draft.mode === "rule" && typeof value === "number") setVolumeThreshold(draft.entry, value);
  } else {
    draft.parameters[path.startsWith("parameters.") ? path.slice(11) : path] = value;
  }
}

/** The strategy's draft with the parameter set applied; saving it adds a version. */
export function draftWithParameters(record: StrategyRecord, params: Record<string, unknown>): StrategyDraft {
  const draft = draftFromRecord(record);
  for (const [path, value] of Object.entries(params)) applyPath(draft, path, value);
  return draft;
}
