// The earnings radar of one report period: the reports published for it, newest notice first,
// from the data centre's earnings report (RPT_LICO_FN_CPD).
import { numberField, stockCode, textField } from "@/rotation/providerText";
import { dataCenterUrl, dayOf, readDataCenterRows } from "./dataCenter";

export interface EarningsReport {
  code: string;
  name: string;
  noticeDate: string;
  eps: number | null;
  revenue: number | null;
  revenueGrowth: number | null; // per cent against the same period a year before
  profit: number | null; // attributable to the parent's shareholders
  profitGrowth: number | null;
  roe: number | null; // weighted, per cent
  grossMargin: number | null;
}

export const RADAR_ROWS = 500;

/** The quarter end (YYYY-MM-DD) whose reports are coming out at an instant: the last one before it. */
export function reportPeriodBefore(at: Date): string {
  const year = at.getFullYear();
  const ends = [`${year - 1}-12-31`, `${year}-03-31`, `${year}-06-30`, `${year}-09-30`];
  const today = `${year}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;
  return ends.filter((end) => end < today).pop() as string;
}

export function earningsRadarUrl(period: string): string {
  return dataCenterUrl({
    report: "RPT_LICO_FN_CPD",
    filter: `(REPORTDATE='${period}')`,
    sortColumns: "NOTICE_DATE,SECURITY_CODE",
    sortTypes: "-1,-1",
    pageSize: RADAR_ROWS,
  });
}

export function readEarningsRadar(text: string): EarningsReport[] {
  return readDataCenterRows(text, "业绩报表")
    .map((r) => ({
      code: stockCode(r.SECURITY_CODE),
      name: textField(r.SECURITY_NAME_ABBR),
      noticeDate: dayOf(r.NOTICE_DATE),
      eps: numberField(r.BASIC_EPS),
      revenue: numberField(r.TOTAL_OPERATE_INCOME),
      revenueGrowth: numberField(r.YSTZ),
      profit: numberField(r.PARENT_NETPROFIT),
      profitGrowth: numberField(r.SJLTZ),
      roe: numberField(r.WEIGHTAVG_ROE),
      grossMargin: numberField(r.XSMLL),
    }))
    .filter((r) => r.code !== "");
}
