// The provider answers of one stock's view, grouped by the cache that keeps them: the market
// answers (quote, fund flows), the provider's K-line of one adjustment, the statements, the
// events and the earnings radar of the report period.
import { readQuote, quoteUrl } from "../market/quote";
import { readSinaQuote, sinaQuoteUrl } from "../market/sinaQuote";
import { providerKlineUrl, readProviderKline, type Adjustment } from "../market/providerKline";
import { dailyFlowUrl, minuteFlowUrl, readDailyFlows, readMinuteFlows } from "../market/fundFlow";
import { readStatement, statementUrl, STATEMENT_KINDS } from "../market/financeStatements";
import { EVENT_KINDS, readStockEvents, stockEventsUrl } from "../market/eventCalendar";
import { earningsRadarUrl, readEarningsRadar } from "../market/earningsRadar";
import { secid } from "../market/secid";
import { createAnswerGroup, type AnswerGroupHandle, type PartDefinition } from "../market/useAnswerGroup";

export const PROVIDER_BARS = 260;

export function marketGroup(code: string): AnswerGroupHandle {
  return createAnswerGroup("events", `market_${code}`, {
    quote: { url: quoteUrl(code), read: readQuote },
    sinaQuote: { url: sinaQuoteUrl(code), read: readSinaQuote },
    dailyFlow: { url: dailyFlowUrl(secid(code)), read: readDailyFlows },
    minuteFlow: { url: minuteFlowUrl(secid(code)), read: readMinuteFlows },
  });
}

export function klineGroup(code: string, adjustment: Adjustment): AnswerGroupHandle {
  return createAnswerGroup("events", `kline_${code}_${adjustment}`, {
    bars: { url: providerKlineUrl(code, adjustment, PROVIDER_BARS), read: readProviderKline },
  });
}

export function statementGroup(code: string): AnswerGroupHandle {
  const parts: Record<string, PartDefinition> = {};
  for (const kind of STATEMENT_KINDS) parts[kind] = { url: statementUrl(code, kind), read: (t) => readStatement(t, kind) };
  return createAnswerGroup("financial", code, parts);
}

export function eventGroup(code: string): AnswerGroupHandle {
  const parts: Record<string, PartDefinition> = {};
  for (const kind of EVENT_KINDS) parts[kind] = { url: stockEventsUrl(kind, code), read: (t) => readStockEvents(t, kind) };
  return createAnswerGroup("events", `events_${code}`, parts);
}

export function radarGroup(period: string): AnswerGroupHandle {
  return createAnswerGroup("earnings", period, { radar: { url: earningsRadarUrl(period), read: readEarningsRadar } });
}
