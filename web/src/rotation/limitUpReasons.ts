// The second provider's limit-up pool: the reason of each limit-up and the day's counts of
// sealed, broken and limit-down stocks.
import { isObject, numberField, parseProviderJson, stockCode, textField } from "./providerText";

export function limitUpReasonsUrl(dateKey: string): string {
  return (
    "https://data.10jqka.com.cn/dataapi/limit_up/limit_up_pool?page=1&limit=200" +
    "&field=199112,10,9001,330323,330324,330325,9002,330329,133971,133970,1968584,3475914,9003,9004" +
    `&filter=HS,GEM2STAR&order_field=330324&order_type=0&date=${dateKey}`
  );
}

export interface LimitUpReasons {
  /** Six-digit code to the provider's reason ("光伏+储能"). */
  reasons: Map<string, string>;
  sealed: number | null; // stocks sealed at the limit now
  touched: number | null; // stocks that touched the limit today
  broken: number | null; // stocks that touched it and opened again (炸板)
  sealRate: number | null; // sealed / touched, 0..1
  limitDown: number | null;
}

function countsOf(value: unknown): Record<string, unknown> {
  const today = isObject(value) ? value.today : undefined;
  return isObject(today) ? today : {};
}

/** The reasons and counts of an answer; a status other than 0 is the provider's refusal. */
export function readLimitUpReasons(text: string): LimitUpReasons {
  const body = parseProviderJson(text, "涨停原因");
  if (!isObject(body)) throw new Error("涨停原因数据格式无效");
  if (body.status_code !== 0) {
    throw new Error(`涨停原因服务拒绝了请求：${textField(body.status_msg, 120) || String(body.status_code)}`);
  }
  const data = body.data === null ? {} : body.data;
  if (!isObject(data)) throw new Error("涨停原因数据格式无效");
  const info = data.info ?? [];
  if (!Array.isArray(info)) throw new Error("涨停原因数据格式无效");
  const reasons = new Map<string, string>();
  for (const row of info.filter(isObject)) {
    const code = stockCode(row.code);
    const reason = textField(row.reason_type, 120);
    if (code && reason && !reasons.has(code)) reasons.set(code, reason);
  }
  const up = countsOf(data.limit_up_count);
  const down = countsOf(data.limit_down_count);
  return {
    reasons,
    sealed: numberField(up.num),
    touched: numberField(up.history_num),
    broken: numberField(up.open_num),
    sealRate: numberField(up.rate),
    limitDown: numberField(down.num),
  };
}

/** The pool's rows with each stock's reason and its parts as tags. */
export function withReasons<R extends { code: string; reason: string; tags: string[] }>(rows: R[], found: LimitUpReasons): R[] {
  return rows.map((row) => {
    const reason = found.reasons.get(row.code);
    if (!reason) return row;
    const tags = reason.split(/[+＋、,，]/).map((t) => t.trim()).filter(Boolean).slice(0, 8);
    return { ...row, reason, tags };
  });
}
