// A group of provider answers shown together and cached under one key: opened from the cache
// (each part with the time it was fetched), refreshed through the proxy, and written back with
// only the parts that read cleanly, so a failing service never replaces a good cached answer.
import { reactive } from "vue";
import { localTimestamp } from "@/rotation/marketSnapshot";
import { fetchTexts, loadTexts, readOr, saveTexts, type CacheStore, type CachedTexts } from "./answerCache";

export interface PartDefinition {
  url: string;
  read(text: string): unknown;
  /** A cached answer that never changes (a past day's file) is not fetched again. */
  final?: boolean;
}

export interface PartState {
  value: unknown;
  fetchedAt: string; // "" while nothing was read
  live: boolean; // read from the provider in this run, not from the cache
  failure: string;
}

export interface AnswerGroup {
  parts: Record<string, PartState>;
  loading: boolean;
}

export interface AnswerGroupHandle {
  state: AnswerGroup;
  /** Shows what the cache holds; a missing or unreadable cache leaves the parts empty. */
  open(): Promise<void>;
  /** Asks the providers and keeps what they answered. */
  refresh(): Promise<void>;
}

const emptyPart = (): PartState => ({ value: null, fetchedAt: "", live: false, failure: "" });

export function createAnswerGroup(store: CacheStore, key: string, definitions: Record<string, PartDefinition>): AnswerGroupHandle {
  const state = reactive<AnswerGroup>({ parts: Object.fromEntries(Object.keys(definitions).map((k) => [k, emptyPart()])), loading: false });
  let cached: CachedTexts = { texts: {}, times: {} };

  function show(name: string, text: string, fetchedAt: string, live: boolean): boolean {
    const definition = definitions[name];
    if (!definition) return false;
    const { value, failure } = readOr(text, definition.read);
    const part = state.parts[name] as PartState;
    if (failure) {
      part.failure = failure;
      return false;
    }
    Object.assign(part, { value, fetchedAt, live, failure: "" });
    return true;
  }

  async function open(): Promise<void> {
    cached = (await loadTexts(store, key).catch(() => null)) ?? { texts: {}, times: {} };
    for (const [name, text] of Object.entries(cached.texts)) {
      // Parts this group no longer shows (an older day) are dropped from the cache.
      if (show(name, text, cached.times[name] ?? "", false)) continue;
      delete cached.texts[name];
      delete cached.times[name];
    }
  }

  async function refresh(): Promise<void> {
    const wanted = Object.entries(definitions).filter(([name, d]) => !(d.final && cached.texts[name] !== undefined));
    if (wanted.length === 0) return;
    state.loading = true;
    try {
      const { texts, failures } = await fetchTexts(Object.fromEntries(wanted.map(([name, d]) => [name, d.url])));
      const now = localTimestamp(new Date());
      let kept = 0;
      for (const [name, text] of Object.entries(texts)) {
        // An answer the cache already holds only gets younger: its panel is not drawn again.
        if (text === cached.texts[name]) {
          Object.assign(state.parts[name] as PartState, { fetchedAt: now, live: true, failure: "" });
          cached.times[name] = now;
          kept++;
          continue;
        }
        if (!show(name, text, now, true)) continue;
        cached.texts[name] = text;
        cached.times[name] = now;
        kept++;
      }
      for (const [name, message] of Object.entries(failures)) (state.parts[name] as PartState).failure = message;
      if (kept > 0) await saveTexts(store, key, cached);
    } finally {
      state.loading = false;
    }
  }

  return { state, open, refresh };
}
