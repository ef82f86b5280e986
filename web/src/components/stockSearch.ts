// Finding stocks by code or name as the user types: exact code first, then codes and names that
// start with the text, then those that contain it.
export interface StockOption {
  code: string;
  name: string;
}

const NO_MATCH = 99;

function rank(option: StockOption, needle: string): number {
  const code = option.code.toLowerCase();
  const name = option.name.toLowerCase();
  if (code === needle) return 0;
  if (code.startsWith(needle)) return 1;
  if (name.startsWith(needle)) return 2;
  if (code.includes(needle)) return 3;
  if (name.includes(needle)) return 4;
  return NO_MATCH;
}

/** Up to `limit` options matching the text, best first, in list order within a rank. */
export function matchStocks(options: readonly StockOption[], query: string, limit: number): StockOption[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return options.slice(0, limit);
  return options
    .map((option, index) => ({ option, index, rank: rank(option, needle) }))
    .filter((m) => m.rank !== NO_MATCH)
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .slice(0, limit)
    .map((m) => m.option);
}

/** How a chosen stock reads in the closed picker. */
export function stockText(option: StockOption | undefined): string {
  return option ? `${option.code} ${option.name}` : "";
}
