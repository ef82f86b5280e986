// An optimisation's parameter set applied to a strategy's draft.
import { describe, expect, it } from "vitest";
import type { StrategyRecord } from "@/host/documents";
import { documentOf } from "./draft";
import { draftWithParameters } from "./parameterSet";

const record = (dsl: object) => ({ id: "stg_1", name: "s", currentVersion: 1, versionId: "v", createdAt: "", updatedAt: "", dsl }) as StrategyRecord;
const RULE = {
  entry: { all: [{ cross_up: ["ma5", "ma20"] }, { gt: ["volume_ratio_20", 1.2] }] },
  exit: { any: [{ lt: ["close", "ma20"] }] },
  risk: { stopLossPct: 0.08 },
};

describe("draftWithParameters", () => {
  it.each([
    ["sets the volume threshold and a risk key", RULE, { "entry.volume_ratio_20": 1.05, "risk.stopLossPct": 0.05 },
      { entry: { all: [{ cross_up: ["ma5", "ma20"] }, { gt: ["volume_ratio_20", 1.05] }] }, exit: RULE.exit, risk: { stopLossPct: 0.05 } }],
    ["adds the volume comparison where the entry has none", { ...RULE, entry: { all: [{ gt: ["close", "ma20"] }] } }, { "entry.volume_ratio_20": 1.3 },
      { entry: { all: [{ gt: ["close", "ma20"] }, { gt: ["volume_ratio_20", 1.3] }] }, exit: RULE.exit, risk: { stopLossPct: 0.08 } }],
    ["sets script parameters by either path", { mode: "python_plugin", python: { code: "c" }, parameters: { a: 1 }, risk: {} },
      { "parameters.buy_score": 72, stop_loss_pct: 0.07 },
      { mode: "python_plugin", python: { code: "c" }, parameters: { a: 1, buy_score: 72, stop_loss_pct: 0.07 }, risk: {} }],
  ])("%s", (_name, dsl, params, document) => {
    expect(documentOf(draftWithParameters(record(dsl), params))).toEqual(document);
  });
});
