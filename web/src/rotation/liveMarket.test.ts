// One refresh against a fake proxy that answers per host like the providers, or fails like the
// proxy does when a host is unreachable.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { HostError } from "@/host/client";
import { refreshLive } from "./liveMarket";
import { emptyHealth } from "./providerHealth";
import type { MarketView } from "./marketSnapshot";

const answers = new Map<string, string | Error>();

vi.mock("@/host/client", async (original) => {
  const real = await original<typeof import("@/host/client")>();
  return {
    ...real,
    fetchText: vi.fn(async (url: string) => {
      const host = new URL(url).host + new URL(url).pathname;
      const answer = [...answers].find(([prefix]) => host.startsWith(prefix))?.[1];
      if (answer === undefined || answer instanceof Error) throw answer ?? new real.HostError("Could not resolve host", "http_get", "network");
      return answer;
    }),
  };
});

const board = (rows: Array<[string, string, number, number]>) =>
  JSON.stringify({ rc: 0, data: { total: rows.length, diff: rows.map(([f12, f14, f3, f62]) => ({ f12, f14, f3, f62, f2: 1000 })) } });
const POOL = JSON.stringify({ rc: 0, data: { tc: 2, pool: [{ c: "600000", n: "浦发银行", lbc: 1, fbt: 93000, hybk: "银行" }, { c: "300750", n: "宁德时代", lbc: 3, fbt: 94500, hybk: "电池" }] } });
const REASONS = JSON.stringify({ status_code: 0, data: { info: [{ code: "300750", reason_type: "固态电池" }], limit_up_count: { today: { num: 2, history_num: 3, rate: 0.66, open_num: 1 } } } });
const FRIDAY_MORNING = new Date("2026-12-18T10:00:00+08:00");

function before(): MarketView {
  const sectors = [{ code: "BK1", name: "旧行业", changePct: 1, mainInflow: 0 }] as MarketView["sectors"];
  return { tradeDate: "20261218", savedAt: "", summary: null, sectors, concepts: [], limitUps: [], health: emptyHealth(), alerts: [] };
}

beforeEach(() => answers.clear());

describe("a refresh of the live market", () => {
  it("fills every part when all providers answer, reasons joined to the pool", async () => {
    answers.set("push2.eastmoney.com/api/qt/clist", board([["BK2", "半导体", 3.1, 2e9]]));
    answers.set("push2.eastmoney.com/api/qt/ulist.np", JSON.stringify({ rc: 0, data: { diff: [] } }));
    answers.set("push2ex.eastmoney.com/getTopicZTPool", POOL);
    answers.set("data.10jqka.com.cn/", REASONS);
    const { view, answered } = await refreshLive(before(), FRIDAY_MORNING);
    expect(answered).toBe(true);
    expect(view.tradeDate).toBe("20261218");
    expect(view.sectors.map((r) => r.name)).toEqual(["半导体"]);
    expect(view.limitUps.find((r) => r.code === "300750")?.reason).toBe("固态电池");
    expect(view.summary).toMatchObject({ limitUpTotal: 2, limitUpFirst: 1, limitUpConsecutive: 1, broken: 1 });
    expect(Object.values(view.health).map((h) => h.state)).toEqual(["ok", "ok", "ok"]);
  });

  it("keeps a failing provider's part as it was and records its message", async () => {
    answers.set("push2ex.eastmoney.com/getTopicZTPool", POOL);
    answers.set("data.10jqka.com.cn/", "<html>维护中</html>");
    const { view, answered } = await refreshLive(before(), FRIDAY_MORNING);
    expect(answered).toBe(true);
    expect(view.sectors.map((r) => r.name)).toEqual(["旧行业"]);
    expect(view.health.quotes).toMatchObject({ state: "failed", message: "Could not resolve host" });
    expect(view.health.reasons).toMatchObject({ state: "failed", message: "涨停原因返回了网页而不是数据" });
    expect(view.health.pool.state).toBe("ok");
  });

  it("never carries another day's rows into this day", async () => {
    answers.set("push2ex.eastmoney.com/getTopicZTPool", POOL);
    const yesterday = { ...before(), tradeDate: "20261217" };
    const { view } = await refreshLive(yesterday, FRIDAY_MORNING);
    expect(view.sectors).toEqual([]);
    expect(view.limitUps).toHaveLength(2);
  });

  it("says nobody answered when the network is down", async () => {
    answers.set("push2", new HostError("timed out", "http_get", "network"));
    const { answered, view } = await refreshLive(before(), FRIDAY_MORNING);
    expect(answered).toBe(false);
    expect(view.health.pool.message).toBe("timed out");
    expect(view.health.reasons.message).toBe("Could not resolve host");
  });
});
