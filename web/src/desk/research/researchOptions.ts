// The options documents of an optimisation and of a walk-forward validation: one stock or a
// market universe, cash and dates, and the run's own settings. Empty fields keep the host's
// defaults.
import { gridDocument, type GridRow } from "./optimizeGrid";
import { putSet } from "../optionsDocument";
import { universeCodes, type UniverseForm } from "./marketOptions";
import { EXECUTION_OPTION_KEYS, type ExecutionForm } from "../strategies/vocabulary";

export type Scope = "stock" | "market";
export type Objective = "balanced" | "return" | "drawdown";

export interface ResearchForm extends UniverseForm, ExecutionForm {
  strategyId: string;
  scope: Scope;
  code: string;
  initialCash: number | null;
  startDate: string | null;
  endDate: string | null;
  maxSymbols: number | null;
  maxPositions: number | null;
  positionRatio: number | null;
}

export const OBJECTIVE_NAMES: Record<Objective, string> = {
  balanced: "均衡（收益、超额、回撤、夏普、盈亏比）",
  return: "收益优先",
  drawdown: "回撤优先",
};

export function scopeOptions(form: ResearchForm): Record<string, unknown> {
  const document: Record<string, unknown> = { scope: form.scope };
  if (form.scope === "stock") {
    document.code = form.code;
  } else {
    const codes = universeCodes(form);
    if (codes) document.codes = codes;
    putSet(document, form, ["maxSymbols", "maxPositions", "positionRatio"]);
  }
  putSet(document, form, ["initialCash", "startDate", "endDate", ...EXECUTION_OPTION_KEYS]);
  return document;
}

export function optimizeOptionsJson(form: ResearchForm, rows: readonly GridRow[], objective: Objective, maxTrials: number | null): string {
  const document = scopeOptions(form);
  const grid = gridDocument(rows);
  if (Object.keys(grid).length) document.grid = grid;
  document.objective = objective;
  putSet(document, { maxTrials }, ["maxTrials"]);
  return JSON.stringify(document);
}

export interface SplitForm {
  trainRatio: number | null;
  splitDate: string | null;
}

export function validateOptionsJson(form: ResearchForm, split: SplitForm): string {
  const document = scopeOptions(form);
  putSet(document, split, ["trainRatio", "splitDate"]);
  return JSON.stringify(document);
}
