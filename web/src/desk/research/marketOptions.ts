// The options documents of the research runs from the page's forms: the universe (every stored
// stock, a typed list of codes or a stock pool), positions and ratio, cash and dates. The host
// normalises and checks every value.

export type Universe = "all" | "list" | "pool";

export interface UniverseForm {
  universe: Universe;
  codesText: string;
  poolCodes: string[]; // the chosen pool's members
}

export interface MarketForm extends UniverseForm {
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

/** Copies the finite numbers and the non-empty texts among the keys into the document. */
export function putSet(document: Record<string, unknown>, source: object, keys: readonly string[]): void {
  for (const key of keys) {
    const value = (source as Record<string, unknown>)[key];
    if ((typeof value === "number" && Number.isFinite(value)) || (typeof value === "string" && value !== "")) document[key] = value;
  }
}

export function marketOptions(form: MarketForm): Record<string, unknown> {
  const document: Record<string, unknown> = {};
  const codes = universeCodes(form);
  if (codes) document.codes = codes;
  putSet(document, form, ["maxSymbols", "maxPositions", "positionRatio", "initialCash", "startDate", "endDate"]);
  return document;
}

export function marketOptionsJson(form: MarketForm): string {
  return JSON.stringify(marketOptions(form));
}
