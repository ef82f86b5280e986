// A group of answers against a fake host: the report cache as a map of stored envelopes and the
// proxy answering per address or failing like the proxy does when a host is unreachable.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAnswerGroup } from "./useAnswerGroup";
import { freshness } from "./freshness";

const stored = new Map<string, unknown>();
const answers = new Map<string, string>();
const asked: string[] = [];

vi.mock("@/host/client", async (original) => {
  const real = await original<typeof import("@/host/client")>();
  return {
    ...real,
    callJson: vi.fn(async (operation: string, key: string, document?: string) => {
      if (operation.startsWith("load_")) {
        if (!stored.has(key)) throw new real.HostError("not_found", operation, "refused");
        return { ok: true, path: "", data: stored.get(key) };
      }
      stored.set(key, { schemaVersion: 1, cacheKey: key, savedAt: "2026-12-19T10:00:00", data: JSON.parse(document as string) });
      return { ok: true, path: "" };
    }),
    fetchText: vi.fn(async (url: string) => {
      asked.push(url);
      const answer = answers.get(url);
      if (answer === undefined) throw new real.HostError("Could not resolve host", "http_get", "network");
      return answer;
    }),
  };
});

const number = (text: string) => {
  if (!/^\d+$/.test(text)) throw new Error("数据格式无效");
  return Number(text);
};
const group = () => createAnswerGroup("events", "k", { a: { url: "https://a/1", read: number }, b: { url: "https://b/1", read: number }, old: { url: "https://c/1", read: number, final: true } });

beforeEach(() => {
  stored.clear();
  answers.clear();
  asked.length = 0;
});

describe("a group of cached answers", () => {
  it("opens empty without a cache, then keeps and caches only what reads cleanly", async () => {
    const g = group();
    await g.open();
    expect(freshness(Object.values(g.state.parts), new Date()).text).toBe("暂无数据");
    answers.set("https://a/1", "1").set("https://b/1", "<html>维护中</html>");
    await g.refresh();
    expect(g.state.parts.a).toMatchObject({ value: 1, live: true, failure: "" });
    expect(g.state.parts.b).toMatchObject({ value: null, failure: "数据格式无效" });
    expect(g.state.parts.old?.failure).toBe("Could not resolve host");
    expect((stored.get("k") as { data: { texts: unknown } }).data.texts).toEqual({ a: "1" });
  });

  it("opens from the cache with each part's age, and a failing refresh leaves it shown", async () => {
    stored.set("k", { savedAt: "2026-12-18T15:00:00", data: { texts: { a: "7", old: "3", gone: "9", b: "x" }, times: { a: "2026-12-18T09:30:00" } } });
    const g = group();
    await g.open();
    expect(g.state.parts.a).toMatchObject({ value: 7, fetchedAt: "2026-12-18T09:30:00", live: false });
    expect(g.state.parts.old).toMatchObject({ value: 3, fetchedAt: "2026-12-18T15:00:00" });
    expect(g.state.parts.b?.value).toBeNull();
    await g.refresh();
    expect(asked).toEqual(["https://a/1", "https://b/1"]); // the final part is not asked again
    expect(g.state.parts.a).toMatchObject({ value: 7, failure: "Could not resolve host" });
    const shown = freshness([g.state.parts.a!], new Date("2026-12-18T12:30:00"));
    expect(shown).toMatchObject({ text: "缓存 · 2026-12-18 09:30（3 小时前）", tone: "warn", failure: "Could not resolve host" });
  });

  it("writes back the cached parts with the fresh ones and drops parts it no longer shows", async () => {
    stored.set("k", { savedAt: "2026-12-18T15:00:00", data: { texts: { a: "7", gone: "9" }, times: {} } });
    answers.set("https://a/1", "7").set("https://b/1", "2");
    const g = group();
    await g.open();
    const shownBefore = g.state.parts.a?.value;
    await g.refresh();
    // The same answer again only makes the part younger; its value is the one already drawn.
    expect(g.state.parts.a).toMatchObject({ live: true, failure: "" });
    expect(g.state.parts.a?.value).toBe(shownBefore);
    const saved = (stored.get("k") as { data: { texts: Record<string, string>; times: Record<string, string> } }).data;
    expect(saved.texts).toEqual({ a: "7", b: "2" });
    expect(saved.times.a).not.toBe("2026-12-18T15:00:00");
    expect(freshness([g.state.parts.b!], new Date()).text).toMatch(/^实时 · /);
  });
});
