// Each provider's health as the start page shows it: when it last answered, how long it took
// and, when it failed, its message.

export type ProviderId = "quotes" | "pool" | "reasons";

export const PROVIDER_TITLES: Record<ProviderId, string> = {
  quotes: "东方财富行情",
  pool: "东方财富涨停池",
  reasons: "同花顺涨停原因",
};

export interface ProviderHealth {
  id: ProviderId;
  title: string;
  state: "ok" | "failed" | "waiting";
  checkedAt: string; // ISO time of the last attempt, "" before the first
  lastOkAt: string;
  ms: number | null;
  message: string;
}

export type HealthBoard = Record<ProviderId, ProviderHealth>;

export function emptyHealth(): HealthBoard {
  const entry = (id: ProviderId): ProviderHealth => ({
    id, title: PROVIDER_TITLES[id], state: "waiting", checkedAt: "", lastOkAt: "", ms: null, message: "",
  });
  return { quotes: entry("quotes"), pool: entry("pool"), reasons: entry("reasons") };
}

/** The entry after an attempt: a failure keeps the last good time, so the page can say how old it is. */
export function recordAttempt(entry: ProviderHealth, at: string, ms: number, failure: string | null): ProviderHealth {
  return failure === null
    ? { ...entry, state: "ok", checkedAt: at, lastOkAt: at, ms, message: "" }
    : { ...entry, state: "failed", checkedAt: at, ms, message: failure };
}

/** A stored health board read back (a snapshot's sourceHealth); unknown shapes give "waiting". */
export function readHealth(value: unknown): HealthBoard {
  const board = emptyHealth();
  if (typeof value !== "object" || value === null) return board;
  for (const id of Object.keys(board) as ProviderId[]) {
    const raw = (value as Record<string, unknown>)[id];
    if (typeof raw !== "object" || raw === null) continue;
    const r = raw as Record<string, unknown>;
    const state = r.state === "ok" || r.state === "failed" ? r.state : "waiting";
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    board[id] = { ...board[id], state, checkedAt: text(r.checkedAt), lastOkAt: text(r.lastOkAt), ms: typeof r.ms === "number" ? r.ms : null, message: text(r.message) };
  }
  return board;
}
