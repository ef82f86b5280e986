// The options document of a market run from the page's form: the universe (every stored stock,
// or a typed list of codes), positions and ratio. The host normalises and checks the codes.

export interface MarketForm {
  universe: "all" | "list";
  codesText: string;
  maxPositions: number | null;
  positionRatio: number | null;
  initialCash: number | null;
  startDate: string;
  endDate: string;
}

/** Codes typed with any separator (blanks, commas, Chinese commas, new lines). */
export function typedCodes(text: string): string[] {
  return text.split(/[\s,，;；、]+/).filter((c) => c.length > 0);
}

export function marketOptionsJson(form: MarketForm): string {
  const document: Record<string, unknown> = {};
  if (form.universe === "list") document.codes = typedCodes(form.codesText);
  for (const key of ["maxPositions", "positionRatio", "initialCash"] as const) {
    const value = form[key];
    if (typeof value === "number" && Number.isFinite(value)) document[key] = value;
  }
  if (form.startDate) document.startDate = form.startDate;
  if (form.endDate) document.endDate = form.endDate;
  return JSON.stringify(document);
}
