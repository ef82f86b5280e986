// Risk overrides of a single-stock run: what changes, and the draft that keeps them.
import { describe, expect, it } from "vitest";
import type { StrategyRecord } from "@/host/documents";
import { documentOf } from "./draft";
import { changedRisk, draftWithRisk, storedRisk } from "./riskOverrides";
import { emptyRisk, type RiskValues } from "./vocabulary";

const RISK = { positionRatio: 0.25, maxPositions: 5, stopLossPct: 0.08, takeProfitPct: 0, slippageBps: 5, commissionRate: 0.0003, stampTaxRate: 0.001 };
const record = {
  id: "stg_1", name: "趋势", currentVersion: 1, versionId: "v1", createdAt: "", updatedAt: "",
  dsl: { schemaVersion: 1, entry: { all: [{ gt: ["close", "ma20"] }] }, exit: { any: [{ lt: ["close", "ma20"] }] }, risk: RISK },
} as StrategyRecord;

describe("risk overrides", () => {
  it.each([
    [{}, {}],
    [{ stopLossPct: 0.08 }, {}],
    [{ stopLossPct: 0.05, slippageBps: 10 }, { stopLossPct: 0.05, slippageBps: 10 }],
    [{ executionRules: "a-share", maxVolumeShare: 0.1 }, { maxVolumeShare: 0.1, executionRules: "a-share" }],
  ] as [Partial<RiskValues>, Partial<RiskValues>][])("%o changes %o", (set, changed) => {
    expect(changedRisk(record, { ...emptyRisk(), ...set })).toEqual(changed);
  });

  it("keeps the rules and the other risk keys of the stored strategy", () => {
    const draft = draftWithRisk(record, { ...emptyRisk(), stopLossPct: 0.05 });
    expect(draft?.id).toBe("stg_1");
    expect(documentOf(draft!)).toEqual({ entry: record.dsl.entry, exit: record.dsl.exit, risk: { ...RISK, stopLossPct: 0.05 } });
    expect(draftWithRisk(record, emptyRisk())).toBeNull();
  });

  it("offers the stored values as placeholders", () => {
    expect(storedRisk(record)).toEqual(RISK);
    expect(storedRisk(undefined)).toEqual({});
    expect(storedRisk({ ...record, dsl: { risk: { executionRules: "a-share", maxVolumeShare: "x" } } })).toEqual({ executionRules: "a-share" });
  });
});
