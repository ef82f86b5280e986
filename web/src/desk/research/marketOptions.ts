// The options documents of the research runs from the page's forms: the universe (every stored
// stock, a typed list of codes or a stock pool), positions and ratio, cash and dates. The host
// normalises and checks every value.
import { putSet } from "../optionsDocument";
import { EXECUTION_OPTION_KEYS, type ExecutionForm } from "../strategies/vocabulary";

export type Universe = "all" | "list" | "pool";

export interface UniverseForm {
  universe: Universe;
  codesText: string;
  poolCodes: string[]; // the chosen pool's members
}

export interface MarketForm extends UniverseForm, ExecutionForm {
  maxPositions: number | null;
  positionRatio: number | null;
  initialCash: number | null;
  startDate: string | null;
  endDate: string | null;
}

/** Codes typed with any separator (blanks, commas, Chinese commas, new lines). */
export function typedCodes(text: string): string[] {
  return text.split(/[\s,，;；、]+/).filter((c) => c.length > 0);
}

/** The codes of the universe, or null for every stored stock. */
export function universeCodes(form: UniverseForm): string[] | null {
  if (form.universe === "list") return typedCodes(form.codesText);
  if (form.universe === "pool") return form.poolCodes.slice();
  return null;
}

export function marketOptions(form: MarketForm): Record<string, unknown> {
  const document: Record<string, unknown> = {};
  const codes = universeCodes(form);
  if (codes) document.codes = codes;
  putSet(document, form, ["maxSymbols", "maxPositions", "positionRatio", "initialCash", "startDate", "endDate", ...EXECUTION_OPTION_KEYS]);
  return document;
}

export function marketOptionsJson(form: MarketForm): string {
  return JSON.stringify(marketOptions(form));
}
