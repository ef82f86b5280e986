import { describe, expect, it } from "vitest";
import { filterChoices, filterSignals, type SignalFilter } from "./signalFilter";
import { orderFromSignal } from "./signalOrder";
import type { ShownSignal } from "./signalTypes";
import type { PaperAccountView } from "../portfolios/portfolioTypes";

const row = (id: string, strategyId: string, side: ShownSignal["side"], state: string): ShownSignal => ({
  id, strategyId, strategyName: `策略${strategyId}`, code: "600000", name: "", date: "2023-01-05", side, state,
  confidence: 60, evidence: [], invalidation: { type: "time", text: "" }, expiresAt: "", createdAt: "",
});
const rows = [row("a", "s1", "buy", "confirmed"), row("b", "s2", "sell", "expired"), row("c", "s1", "hold", "expired")];

describe("signal filter", () => {
  it.each<[Partial<SignalFilter>, string[]]>([
    [{}, ["a", "b", "c"]],
    [{ strategyId: "s1" }, ["a", "c"]],
    [{ side: "sell" }, ["b"]],
    [{ state: "expired" }, ["b", "c"]],
    [{ strategyId: "s1", state: "expired" }, ["c"]],
    [{ strategyId: "s9" }, []],
  ])("%o", (filter, ids) => {
    expect(filterSignals(rows, { strategyId: "", side: "", state: "", ...filter }).map((s) => s.id)).toEqual(ids);
  });

  it("offers what the list holds, once each, in Chinese", () => {
    const choices = filterChoices(rows);
    expect(choices.strategies).toEqual([{ value: "s1", label: "策略s1" }, { value: "s2", label: "策略s2" }]);
    expect(choices.sides.map((c) => c.label)).toEqual(["买入", "卖出", "观望"]);
    expect(choices.states.map((c) => c.label)).toEqual(["已确认", "已过期"]);
  });
});

describe("order from a signal", () => {
  const account = { id: "pa1", positions: [{ code: "600000", quantity: 350 }] } as unknown as PaperAccountView;
  it.each<[string, PaperAccountView | null, Record<string, unknown>]>([
    ["buy", account, { accountId: "pa1", side: "buy", lots: 1 }],
    ["sell", account, { accountId: "pa1", side: "sell", lots: 3 }],
    ["sell", null, { accountId: "", side: "sell", lots: 1 }],
  ])("a %s signal", (side, book, expected) => {
    expect(orderFromSignal({ code: "600000", side }, book)).toMatchObject({ code: "600000", priceMode: "latest", ...expected });
  });
});
