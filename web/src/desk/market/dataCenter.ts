// The quote provider's data-centre web API: one report per request, rows under result.data.
//   {"version":"...","result":{"pages":1,"data":[...],"count":1},"success":true,"message":"ok","code":0}
// A query without rows answers success false with code 9201 ("返回数据为空"); any other failure
// is the service's refusal.
import { isObject, parseProviderJson } from "@/rotation/providerText";

const NO_ROWS_CODE = 9201;

export interface DataCenterQuery {
  report: string;
  filter: string;
  sortColumns: string;
  sortTypes: string; // -1 descending, 1 ascending, one per sort column
  pageSize: number;
}

export function dataCenterUrl(q: DataCenterQuery): string {
  const params = new URLSearchParams({
    sortColumns: q.sortColumns,
    sortTypes: q.sortTypes,
    pageSize: String(q.pageSize),
    pageNumber: "1",
    reportName: q.report,
    columns: "ALL",
    source: "WEB",
    client: "WEB",
    filter: q.filter,
  });
  return `https://datacenter-web.eastmoney.com/api/data/v1/get?${params.toString()}`;
}

/** The rows of an answer; a query without rows gives none. */
export function readDataCenterRows(text: string, what: string): Record<string, unknown>[] {
  const body = parseProviderJson(text, what);
  if (!isObject(body)) throw new Error(`${what}数据格式无效`);
  if (body.success === false) {
    if (body.code === NO_ROWS_CODE) return [];
    throw new Error(`${what}服务拒绝了请求：${typeof body.message === "string" ? body.message.slice(0, 80) : String(body.code)}`);
  }
  if (body.result === null) return [];
  const rows = isObject(body.result) ? body.result.data : undefined;
  if (rows === null) return [];
  if (!Array.isArray(rows)) throw new Error(`${what}数据格式无效`);
  return rows.filter(isObject);
}

/** "2024-06-30 00:00:00" as "2024-06-30"; "" where there is no date. */
export function dayOf(value: unknown): string {
  return typeof value === "string" && /^\d{4}-\d{2}-\d{2}/.test(value) ? value.slice(0, 10) : "";
}
