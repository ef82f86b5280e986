// The second quote provider's real-time service: one line per stock,
//   var hq_str_sh600519="name,open,prevClose,price,high,low,bid,ask,volume,amount,...,date,time,...";
// sent in GBK, which the host decodes before the page sees the text. A code the service does not
// know comes back as an empty string.
import { numberField, textField } from "@/rotation/providerText";
import type { StockQuote } from "./quote";
import { exchangeOf } from "./secid";

export function sinaQuoteUrl(code: string): string {
  return `https://hq.sinajs.cn/list=${exchangeOf(code)}${code}`;
}

const LINE = /var\s+hq_str_(sh|sz|bj)(\d{6})\s*=\s*"([^"]*)"/;
const MIN_FIELDS = 32; // through the time field

/** The quote of the first line, or null for an unknown code. */
export function readSinaQuote(text: string): StockQuote | null {
  const match = LINE.exec(text);
  if (!match) throw new Error("新浪行情数据格式无效");
  const body = match[3] as string;
  if (body.trim() === "") return null;
  const f = body.split(",");
  if (f.length < MIN_FIELDS) throw new Error("新浪行情数据格式无效");
  const n = (i: number) => numberField(f[i]);
  const price = n(3);
  const prevClose = n(2);
  const shares = n(8);
  // A suspended stock reads 0 for its price; the change is then unknown.
  const live = price !== null && price > 0 ? price : null;
  const change = live !== null && prevClose ? live - prevClose : null;
  return {
    code: match[2] as string,
    name: textField(f[0]) || (match[2] as string),
    price: live,
    prevClose,
    open: n(1),
    high: n(4),
    low: n(5),
    volume: shares === null ? null : shares / 100,
    amount: n(9),
    change,
    changePct: change !== null && prevClose ? (change / prevClose) * 100 : null,
    turnover: null,
    pe: null,
    marketCap: null,
    time: `${textField(f[30], 10)} ${textField(f[31], 8)}`.trim(),
    source: "新浪财经",
  };
}
