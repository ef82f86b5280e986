// The options document of a scan from the page's form: the universe (every stored stock, typed
// codes, a stock pool or the stocks held in a book), the position quantities of a book, how many
// stocks and up to which date. The host normalises and checks codes and clamps the limit.
import { typedCodes } from "../research/marketOptions";
import type { HoldingsChoice, StockPoolChoice } from "./universe";

export type UniverseKind = "all" | "list" | "pool" | "held";

export interface ScanForm {
  universe: UniverseKind;
  codesText: string;
  poolId: string;
  holdingsId: string; // "" scans as if nothing were held
  limit: number | null;
  endDate: string | null;
}

export function emptyScanForm(): ScanForm {
  return { universe: "all", codesText: "", poolId: "", holdingsId: "", limit: 80, endDate: null };
}

export interface ScanSources {
  pools: readonly StockPoolChoice[];
  holdings: readonly HoldingsChoice[];
}

function universeCodes(form: ScanForm, sources: ScanSources, held: HoldingsChoice | undefined): string[] | null {
  switch (form.universe) {
    case "list":
      return typedCodes(form.codesText);
    case "pool":
      return sources.pools.find((p) => p.id === form.poolId)?.codes ?? [];
    case "held":
      return Object.keys(held?.quantities ?? {});
    default:
      return null;
  }
}

export function scanOptions(form: ScanForm, sources: ScanSources): Record<string, unknown> {
  const held = sources.holdings.find((h) => h.id === form.holdingsId);
  const options: Record<string, unknown> = {};
  const codes = universeCodes(form, sources, held);
  if (codes) options.codes = codes;
  if (held) options.positionQuantities = held.quantities;
  if (typeof form.limit === "number" && Number.isFinite(form.limit)) options.limit = form.limit;
  if (form.endDate) options.endDate = form.endDate;
  return options;
}

/** Why the form cannot scan yet ("" when it can): a chosen universe that names no stock. */
export function scanBlocker(form: ScanForm, sources: ScanSources): string {
  if (form.universe === "held" && !form.holdingsId) return "请在“持仓数量取自”中选择账户";
  const codes = scanOptions(form, sources).codes;
  if (Array.isArray(codes) && codes.length === 0) {
    return form.universe === "held" ? "所选账户没有持仓" : form.universe === "pool" ? "股票池为空" : "请输入股票代码";
  }
  return "";
}
