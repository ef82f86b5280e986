// The request of a fetch of daily bars from the providers, from the page's form: which stocks
// (typed codes, a pool of the dashboard state, or every stored stock), full history or only what
// is missing, and the adjustment. The host checks the codes.
import { typedCodes } from "../research/marketOptions";

export interface FetchForm {
  universe: "codes" | "pool" | "all";
  codesText: string;
  poolCodes: string[];
  mode: "missing" | "full";
  adjustment: "qfq" | "hfq" | "none";
}

export function fetchRequestJson(form: FetchForm): string {
  const request: Record<string, unknown> = { mode: form.mode, adjustment: form.adjustment };
  if (form.universe === "all") request.allStored = true;
  else request.codes = form.universe === "pool" ? form.poolCodes : typedCodes(form.codesText);
  return JSON.stringify(request);
}

/** The same fetch again for the codes that failed. */
export function retryRequestJson(form: FetchForm, failedCodes: readonly string[]): string {
  return JSON.stringify({ codes: failedCodes, mode: form.mode, adjustment: form.adjustment });
}
