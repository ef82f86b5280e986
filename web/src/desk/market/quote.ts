// A stock's live quote from the quote provider's single-stock service (fltt=2: figures as
// decimals, "-" where the market has none, such as a suspended stock's price).
import { isObject, numberField, parseProviderJson, stockCode, textField } from "@/rotation/providerText";
import { localTimestamp } from "@/rotation/marketSnapshot";
import { secid } from "./secid";

export interface StockQuote {
  code: string;
  name: string;
  price: number | null;
  prevClose: number | null;
  open: number | null;
  high: number | null;
  low: number | null;
  volume: number | null; // lots of 100 shares
  amount: number | null; // yuan
  change: number | null;
  changePct: number | null;
  turnover: number | null; // per cent of the float
  pe: number | null;
  marketCap: number | null; // yuan
  time: string; // the quote's time, local, as "YYYY-MM-DD HH:MM:SS"
  source: string;
}

// f43 price, f44 high, f45 low, f46 open, f47 volume, f48 amount, f57 code, f58 name, f60
// previous close, f86 quote time (Unix seconds), f116 market value, f162 P/E, f168 turnover,
// f169 change, f170 change per cent.
const FIELDS = "f43,f44,f45,f46,f47,f48,f57,f58,f60,f86,f116,f162,f168,f169,f170";

export function quoteUrl(code: string): string {
  return `https://push2.eastmoney.com/api/qt/stock/get?secid=${secid(code)}&fltt=2&invt=2&fields=${FIELDS}`;
}

function quoteTime(seconds: number | null): string {
  if (seconds === null || seconds <= 0) return "";
  const at = new Date(seconds * 1000);
  return Number.isNaN(at.getTime()) ? "" : localTimestamp(at).replace("T", " ");
}

/** The quote, or null when the provider does not know the code (data null). */
export function readQuote(text: string): StockQuote | null {
  const body = parseProviderJson(text, "个股行情");
  if (!isObject(body)) throw new Error("个股行情数据格式无效");
  if (body.rc !== undefined && body.rc !== 0) throw new Error(`个股行情服务拒绝了请求（rc=${String(body.rc)}）`);
  if (body.data === null || body.data === undefined) return null;
  const d = body.data;
  if (!isObject(d)) throw new Error("个股行情数据格式无效");
  const code = stockCode(d.f57);
  if (!code) throw new Error("个股行情数据格式无效");
  return {
    code,
    name: textField(d.f58) || code,
    price: numberField(d.f43),
    prevClose: numberField(d.f60),
    open: numberField(d.f46),
    high: numberField(d.f44),
    low: numberField(d.f45),
    volume: numberField(d.f47),
    amount: numberField(d.f48),
    change: numberField(d.f169),
    changePct: numberField(d.f170),
    turnover: numberField(d.f168),
    pe: numberField(d.f162),
    marketCap: numberField(d.f116),
    time: quoteTime(numberField(d.f86)),
    source: "东方财富",
  };
}
