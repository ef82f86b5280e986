// The quote service's list answers (clist and ulist): rows under data.diff, or data null with rc 0
// for an empty list; any other rc is the service's refusal.
import { readBoardRows } from "@/shell/providerBoard";
import { isObject, parseProviderJson } from "./providerText";

export function readQuoteList<K extends string>(
  text: string,
  what: string,
  fields: Record<K, number>,
  textFields: readonly K[],
): Array<Record<K, string | number | null>> {
  const body = parseProviderJson(text, what);
  if (isObject(body) && body.data === null) {
    if (body.rc === 0) return [];
    throw new Error(`${what}服务拒绝了请求（rc=${String(body.rc)}）`);
  }
  try {
    return readBoardRows(text, fields, textFields);
  } catch {
    throw new Error(`${what}数据格式无效`);
  }
}
