// The day's limit-up pool from the quote provider's topic service: its address and its rows
// (board count, first and last sealing time, times broken, sealing funds, industry).
import { isObject, numberField, parseProviderJson, stockCode, textField } from "./providerText";

const POOL_TOKEN = "7eea3edcaed734bea9cbfc24409ed989";

export function limitUpPoolUrl(dateKey: string): string {
  return (
    `https://push2ex.eastmoney.com/getTopicZTPool?ut=${POOL_TOKEN}&dpt=wz.ztzt` +
    `&Pageindex=0&pagesize=320&sort=fbt:asc&date=${dateKey}`
  );
}

/** One limit-up stock, with the field names the snapshot store reads. */
export interface LimitUpRow {
  code: string;
  name: string;
  industry: string;
  price: number | null;
  changePct: number | null;
  amount: number | null;
  boardCount: number;
  firstBoardTime: number; // HHMMSS as a number, 93000 for 09:30:00
  lastBoardTime: number;
  brokenCount: number;
  sealFund: number;
  turnover: number | null; // per cent of the float
  officialReason: string;
  industryReason: string;
  companyReason: string;
  reason: string;
  tags: string[];
  [key: string]: unknown;
}

const whole = (value: unknown, fallback: number) => {
  const n = numberField(value);
  return n === null ? fallback : Math.trunc(n);
};

function readPoolRow(raw: Record<string, unknown>): LimitUpRow | null {
  const code = stockCode(raw.c);
  if (!code) return null;
  const industry = textField(raw.hybk, 40);
  const price = numberField(raw.p);
  return {
    code,
    name: textField(raw.n) || code,
    industry,
    price: price === null ? null : price / 1000, // the service sends prices in thousandths
    changePct: numberField(raw.zdp),
    amount: numberField(raw.amount),
    boardCount: Math.max(1, whole(raw.lbc, 1)),
    firstBoardTime: whole(raw.fbt, 0),
    lastBoardTime: whole(raw.lbt, 0),
    brokenCount: Math.max(0, whole(raw.zbc, 0)),
    sealFund: numberField(raw.fund) ?? 0,
    turnover: numberField(raw.hs),
    officialReason: "",
    industryReason: industry,
    companyReason: "",
    reason: "",
    tags: [],
  };
}

/**
 * The rows of a pool answer. A day without a pool (a holiday, the minutes before the open) comes
 * as data null or an empty pool; an answer with another rc, or a pool that is not a list, is a
 * refusal. Rows without a six-digit code are dropped.
 */
export function readLimitUpPool(text: string): LimitUpRow[] {
  const body = parseProviderJson(text, "涨停池");
  if (!isObject(body)) throw new Error("涨停池数据格式无效");
  if (body.rc !== undefined && body.rc !== 0) throw new Error(`涨停池服务拒绝了请求（rc=${String(body.rc)}）`);
  if (body.data === null) return [];
  const pool = isObject(body.data) ? body.data.pool : undefined;
  if (pool === undefined || pool === null) return [];
  if (!Array.isArray(pool)) throw new Error("涨停池数据格式无效");
  return pool.filter(isObject).map(readPoolRow).filter((r): r is LimitUpRow => r !== null);
}
