// The providers' answers kept in the host's report caches, as the texts the providers sent: a
// panel opens from them through the same readers as a live answer, so a damaged cache file is
// refused like a damaged answer. A refresh fetches through the proxy, keeps what was read
// and writes the texts back with their time.
import { callJson, errorText, fetchText, HostError } from "@/host/client";

export type CacheStore = "financial" | "earnings" | "events";

const OPERATIONS = {
  financial: { load: "load_financial_report_cache", save: "save_financial_report_cache" },
  earnings: { load: "load_earnings_radar_cache", save: "save_earnings_radar_cache" },
  events: { load: "load_event_calendar_cache", save: "save_event_calendar_cache" },
} as const;

const NOT_FOUND = "not_found";
// A cached text larger than this is not the provider's answer; it is dropped when read.
const MAX_TEXT_CHARS = 4_000_000;

export type Texts = Record<string, string>;

/** The texts under a key and, for each, the local time it was fetched (YYYY-MM-DDTHH:MM:SS). */
export interface CachedTexts {
  texts: Texts;
  times: Texts;
}

interface StoredEnvelope {
  savedAt?: unknown;
  data?: { texts?: unknown; times?: unknown };
}

function textsOf(value: unknown, maxChars: number): Texts {
  const texts: Texts = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return texts;
  for (const [key, text] of Object.entries(value)) if (typeof text === "string" && text.length <= maxChars) texts[key] = text;
  return texts;
}

const TIME_CHARS = 19;

/** The cached texts under a key, or null when nothing is cached there. */
export async function loadTexts(store: CacheStore, key: string): Promise<CachedTexts | null> {
  let answer: { data?: StoredEnvelope };
  try {
    answer = await callJson<{ data?: StoredEnvelope }>(OPERATIONS[store].load, key);
  } catch (e) {
    if (e instanceof HostError && e.kind === "refused" && e.message === NOT_FOUND) return null;
    throw e;
  }
  const envelope = answer.data ?? {};
  const texts = textsOf(envelope.data?.texts, MAX_TEXT_CHARS);
  const times = textsOf(envelope.data?.times, TIME_CHARS);
  const savedAt = typeof envelope.savedAt === "string" ? envelope.savedAt.slice(0, TIME_CHARS) : "";
  for (const key of Object.keys(texts)) times[key] ||= savedAt;
  return { texts, times };
}

export async function saveTexts(store: CacheStore, key: string, cached: CachedTexts): Promise<void> {
  await callJson(OPERATIONS[store].save, key, JSON.stringify(cached));
}

export interface Fetched {
  texts: Texts;
  failures: Record<string, string>;
}

const TIMEOUT_SECONDS = 6;

/** Every address at once; an address that fails is named in failures with its message. */
export async function fetchTexts(urls: Record<string, string>): Promise<Fetched> {
  const out: Fetched = { texts: {}, failures: {} };
  await Promise.all(
    Object.entries(urls).map(async ([key, url]) => {
      try {
        out.texts[key] = await fetchText(url, { quiet: true, timeoutSeconds: TIMEOUT_SECONDS });
      } catch (e) {
        out.failures[key] = errorText(e);
      }
    }),
  );
  return out;
}

/** A reader applied to a text, its failure kept as a message instead of thrown. */
export function readOr<T>(text: string | undefined, read: (text: string) => T): { value: T | null; failure: string } {
  if (text === undefined) return { value: null, failure: "" };
  try {
    return { value: read(text), failure: "" };
  } catch (e) {
    return { value: null, failure: errorText(e) };
  }
}
