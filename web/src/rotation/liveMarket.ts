// One refresh of the live market through the host's proxy: every provider asked at once, each
// answer read by its parser, each provider's health recorded. A provider that fails leaves its
// part as it was, so one outage never blanks the others.
import { fetchText, errorText } from "@/host/client";
import { boardUrl, readSectorBoard, type SectorRow } from "./boardRanking";
import { boardAlerts } from "./boardAlerts";
import { limitUpPoolUrl, readLimitUpPool, type LimitUpRow } from "./limitUpPool";
import { limitUpReasonsUrl, readLimitUpReasons, withReasons, type LimitUpReasons } from "./limitUpReasons";
import { INDEX_URL, readIndices, summarize, type IndexRow } from "./marketSummary";
import { localTimestamp, type MarketView } from "./marketSnapshot";
import { recordAttempt, type HealthBoard, type ProviderId } from "./providerHealth";
import { latestTradeDate } from "./tradingCalendar";

const TIMEOUT_SECONDS = 6;

interface Outcome<T> {
  provider: ProviderId;
  value: T | null;
  failure: string | null;
  ms: number;
}

async function ask<T>(provider: ProviderId, url: string, read: (text: string) => T): Promise<Outcome<T>> {
  const started = performance.now();
  try {
    const value = read(await fetchText(url, { quiet: true, timeoutSeconds: TIMEOUT_SECONDS }));
    return { provider, value, failure: null, ms: performance.now() - started };
  } catch (e) {
    return { provider, value: null, failure: errorText(e), ms: performance.now() - started };
  }
}

/** A provider's health after the outcomes of its requests (its first failure decides). */
function healthAfter(health: HealthBoard, outcomes: ReadonlyArray<Outcome<unknown>>, at: string): HealthBoard {
  const next = { ...health };
  for (const id of Object.keys(health) as ProviderId[]) {
    const mine = outcomes.filter((o) => o.provider === id);
    if (!mine.length) continue;
    const failure = mine.find((o) => o.failure !== null)?.failure ?? null;
    next[id] = recordAttempt(health[id], at, Math.round(Math.max(...mine.map((o) => o.ms))), failure);
  }
  return next;
}

export interface LiveRefresh {
  view: MarketView;
  /** Whether any provider answered; when none did the page falls back to a stored day. */
  answered: boolean;
}

/** The view after one refresh, built on the view shown before it. */
export async function refreshLive(before: MarketView, now = new Date()): Promise<LiveRefresh> {
  const day = latestTradeDate(now);
  const [indices, sectors, concepts, pool, reasons] = await Promise.all([
    ask<IndexRow[]>("quotes", INDEX_URL, readIndices),
    ask<SectorRow[]>("quotes", boardUrl("sector"), readSectorBoard),
    ask<SectorRow[]>("quotes", boardUrl("concept"), readSectorBoard),
    ask<LimitUpRow[]>("pool", limitUpPoolUrl(day), readLimitUpPool),
    ask<LimitUpReasons>("reasons", limitUpReasonsUrl(day), readLimitUpReasons),
  ]);
  const outcomes = [indices, sectors, concepts, pool, reasons];
  // A failing provider's part is carried over only from the same trade date: another day's rows
  // must never be filed under this one.
  const carried = before.tradeDate === day ? before : { sectors: [], concepts: [], limitUps: [], summary: null, alerts: [] };
  const nextSectors = sectors.value ?? carried.sectors;
  const nextConcepts = concepts.value ?? carried.concepts;
  const basePool = pool.value ?? carried.limitUps;
  const limitUps = reasons.value ? withReasons(basePool, reasons.value) : basePool;
  const view: MarketView = {
    tradeDate: day,
    savedAt: localTimestamp(now),
    summary: summarize({
      indices: indices.value ?? carried.summary?.indices ?? [],
      sectors: nextSectors,
      concepts: nextConcepts,
      pool: limitUps,
      reasons: reasons.value,
    }),
    sectors: nextSectors,
    concepts: nextConcepts,
    limitUps,
    health: healthAfter(before.health, outcomes, localTimestamp(now)),
    alerts: [
      ...(sectors.value ? boardAlerts("sector", carried.sectors, sectors.value) : []),
      ...(concepts.value ? boardAlerts("concept", carried.concepts, concepts.value) : []),
      ...carried.alerts,
    ].slice(0, 20),
  };
  return { view, answered: outcomes.some((o) => o.failure === null) };
}
