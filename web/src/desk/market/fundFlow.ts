// Main-force fund flows from the quote provider's flow services, for a stock or a board:
//   by day  (daykline): "date,main,small,medium,large,superLarge,mainPct,smallPct,mediumPct,largePct,superPct,close,changePct,0,0"
//   in a day (kline, one line a minute, running totals): "YYYY-MM-DD HH:MM,main,small,medium,large,superLarge"
// Amounts are net inflows in yuan; a code without flows answers data null.
import { isObject, numberField, parseProviderJson } from "@/rotation/providerText";

export interface DailyFlow {
  date: string;
  main: number;
  small: number;
  medium: number;
  large: number;
  superLarge: number;
  mainPct: number | null; // main net inflow as a share of the day's turnover, per cent
  close: number | null;
  changePct: number | null;
}

export interface MinuteFlow {
  time: string; // HH:MM
  main: number;
  small: number;
  medium: number;
  large: number;
  superLarge: number;
}

const FIELDS1 = "fields1=f1,f2,f3,f7";

export function dailyFlowUrl(id: string, days = 120): string {
  return (
    `https://push2his.eastmoney.com/api/qt/stock/fflow/daykline/get?secid=${id}&lmt=${days}&klt=101&${FIELDS1}` +
    "&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61,f62,f63,f64,f65"
  );
}

export function minuteFlowUrl(id: string): string {
  return `https://push2.eastmoney.com/api/qt/stock/fflow/kline/get?secid=${id}&lmt=0&klt=1&${FIELDS1}&fields2=f51,f52,f53,f54,f55,f56`;
}

function flowLines(text: string, what: string): string[][] {
  const body = parseProviderJson(text, what);
  if (!isObject(body)) throw new Error(`${what}数据格式无效`);
  if (body.rc !== undefined && body.rc !== 0) throw new Error(`${what}服务拒绝了请求（rc=${String(body.rc)}）`);
  if (body.data === null || body.data === undefined) return [];
  const klines = isObject(body.data) ? body.data.klines : undefined;
  if (klines === undefined || klines === null) return [];
  if (!Array.isArray(klines)) throw new Error(`${what}数据格式无效`);
  return klines.filter((l): l is string => typeof l === "string").map((l) => l.split(","));
}

// The five amounts every flow line carries after its date or time.
function amounts(f: string[]): [number, number, number, number, number] | null {
  const values = [1, 2, 3, 4, 5].map((i) => numberField(f[i]));
  return values.every((v) => v !== null) ? (values as [number, number, number, number, number]) : null;
}

export function readDailyFlows(text: string): DailyFlow[] {
  const out: DailyFlow[] = [];
  for (const f of flowLines(text, "资金流向")) {
    const a = amounts(f);
    if (!a || !/^\d{4}-\d{2}-\d{2}$/.test(f[0] ?? "")) continue;
    const [main, small, medium, large, superLarge] = a;
    out.push({ date: f[0] as string, main, small, medium, large, superLarge, mainPct: numberField(f[6]), close: numberField(f[11]), changePct: numberField(f[12]) });
  }
  return out;
}

export function readMinuteFlows(text: string): MinuteFlow[] {
  const out: MinuteFlow[] = [];
  for (const f of flowLines(text, "分时资金")) {
    const a = amounts(f);
    const time = /^\d{4}-\d{2}-\d{2} (\d{2}:\d{2})$/.exec(f[0] ?? "")?.[1];
    if (!a || !time) continue;
    const [main, small, medium, large, superLarge] = a;
    out.push({ time, main, small, medium, large, superLarge });
  }
  return out;
}
