// How old what a panel shows is, in words: read live in this run, or from the cache with its age,
// and the refresh failure when the providers did not answer.
import { ageText } from "@/rotation/marketSnapshot";
import type { PartState } from "./useAnswerGroup";

export interface Freshness {
  text: string;
  tone: "ok" | "warn" | "muted";
  failure: string;
}

/** The freshness of parts shown together: the oldest answer decides the age. */
export function freshness(parts: readonly PartState[], now: Date): Freshness {
  const failure = parts.map((p) => p.failure).find(Boolean) ?? "";
  const read = parts.filter((p) => p.fetchedAt);
  if (read.length === 0) return { text: "暂无数据", tone: "muted", failure };
  const oldest = read.map((p) => p.fetchedAt).sort()[0] as string;
  const when = oldest.slice(0, 16).replace("T", " ");
  if (read.every((p) => p.live)) return { text: `实时 · ${when}`, tone: failure ? "warn" : "ok", failure };
  const age = ageText(oldest, now);
  return { text: `缓存 · ${when}${age ? `（${age}）` : ""}`, tone: "warn", failure };
}
