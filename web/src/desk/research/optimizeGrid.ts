// The optimisation grid as the page edits it: a table of parameter paths and their values, read
// into the grid document the host takes, with the number of combinations it makes.

export type GridValue = number | boolean | string;
export type GridDocument = Record<string, GridValue[]>;

export interface GridRow {
  path: string;
  valuesText: string; // values with any separator: "1.05, 1.2 1.35"
}

/** Paths a strategy's parameters are reached by. */
export const GRID_PATH_SUGGESTIONS: readonly string[] = [
  "entry.volume_ratio_20",
  "risk.stopLossPct",
  "risk.positionRatio",
  "risk.maxPositions",
  "risk.takeProfitPct",
  "risk.slippageBps",
  "parameters.buy_score",
  "parameters.volume_confirm_ratio",
  "parameters.stop_loss_pct",
];

/** A typed value: a number where it reads as one, true or false, else the text. */
export function gridValue(text: string): GridValue {
  if (text === "true" || text === "false") return text === "true";
  const n = Number(text);
  return text !== "" && Number.isFinite(n) ? n : text;
}

export function gridDocument(rows: readonly GridRow[]): GridDocument {
  const grid: GridDocument = {};
  for (const row of rows) {
    const path = row.path.trim();
    const values = row.valuesText.split(/[\s,，;；]+/).filter((v) => v !== "").map(gridValue);
    if (path && values.length) grid[path] = [...(grid[path] ?? []), ...values];
  }
  return grid;
}

export function gridRows(grid: GridDocument | null | undefined): GridRow[] {
  return Object.entries(grid ?? {}).map(([path, values]) => ({ path, valuesText: values.join(", ") }));
}

/** How many combinations the grid makes (one, the unchanged strategy, for an empty grid). */
export function combinationCount(grid: GridDocument): number {
  return Object.values(grid).reduce((count, values) => count * values.length, 1);
}
