// The quote provider's search service: stocks by code, name or pinyin initials as the user types.
// Its answer is JSON, or JSONP when a callback is named; only A-share rows are kept.
import { isObject, parseProviderJson, stockCode, textField } from "@/rotation/providerText";

const TOKEN = "D43BF722C8E33BDC906FB84D85E326E8";
const SEARCH_COUNT = 10;

export interface SuggestedStock {
  code: string;
  name: string;
  pinyin: string;
  market: string; // the provider's board name (沪A, 深A, 京A ...)
}

export function stockSuggestUrl(query: string): string {
  const input = encodeURIComponent(query.trim().slice(0, 20));
  return `https://searchadapter.eastmoney.com/api/suggest/get?input=${input}&type=14&token=${TOKEN}&count=${SEARCH_COUNT}`;
}

/** The body of a JSONP answer ("cb({...})" or "cb({...});"), or the text itself. */
export function unwrapJsonp(text: string): string {
  const match = /^\s*[\w$.]+\s*\(([\s\S]*)\)\s*;?\s*$/.exec(text);
  return match ? (match[1] as string) : text;
}

// Stock rows: the A-share classes (沪A, 深A, 京A and the boards the provider files under them).
const A_SHARE_CLASSES = new Set(["AStock", "23", "NEEQ"]);

function readRow(raw: Record<string, unknown>): SuggestedStock | null {
  const code = stockCode(raw.Code);
  const classify = textField(raw.Classify, 16);
  if (!code || code !== textField(raw.Code, 16) || !A_SHARE_CLASSES.has(classify)) return null;
  return { code, name: textField(raw.Name) || code, pinyin: textField(raw.PinYin, 16), market: textField(raw.SecurityTypeName, 16) };
}

/** The stocks the service suggests; an answer without matches (Data null) is an empty list. */
export function readStockSuggest(text: string): SuggestedStock[] {
  const body = parseProviderJson(unwrapJsonp(text), "股票搜索");
  const table = isObject(body) ? body.QuotationCodeTable : undefined;
  if (!isObject(table)) throw new Error("股票搜索数据格式无效");
  if (table.Data === null || table.Data === undefined) return [];
  if (!Array.isArray(table.Data)) throw new Error("股票搜索数据格式无效");
  const seen = new Set<string>();
  return table.Data.filter(isObject)
    .map(readRow)
    .filter((s): s is SuggestedStock => s !== null && !seen.has(s.code) && Boolean(seen.add(s.code)));
}
