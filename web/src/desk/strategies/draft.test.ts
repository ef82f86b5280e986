// Strategy documents read into the editor's draft and written back, and the catalogue's payloads.
import { describe, expect, it } from "vitest";
import type { StrategyRecord } from "@/host/documents";
import { copyName, copyPayload, documentOf, draftFromDocument, draftFromRecord, renamePayload, savePayload } from "./draft";

const RISK = { positionRatio: 0.2, maxPositions: 6, stopLossPct: 0.06, takeProfitPct: 0, slippageBps: 5, commissionRate: 0.0003, stampTaxRate: 0.001 };
const RULE = { schemaVersion: 1, entry: { all: [{ gt: ["close", "ma20"] }] }, exit: { any: [{ lt: ["close", "ma20"] }] }, risk: RISK };
const record = (dsl: object): StrategyRecord =>
  ({ id: "stg_1", name: "趋势", currentVersion: 2, versionId: "stgv_2", createdAt: "", updatedAt: "", dsl }) as StrategyRecord;

describe("strategy draft", () => {
  it.each([
    ["rule", RULE, { entry: RULE.entry, exit: RULE.exit, risk: RISK }],
    ["inline script", { mode: "python", python: { code: "def entry(ctx):\n  return 1" }, risk: RISK }, { mode: "python", python: { code: "def entry(ctx):\n  return 1" }, risk: RISK }],
    ["plugin", { mode: "python_plugin", python: { code: "x" }, parameters: { buy_score: 70 }, risk: {} }, { mode: "python_plugin", python: { code: "x" }, parameters: { buy_score: 70 }, risk: {} }],
    ["a mode written with capitals", { mode: "Python", code: "c" }, { mode: "python", python: { code: "c" }, risk: {} }],
  ])("reads and writes a %s document", (_name, dsl, written) => {
    expect(documentOf(draftFromDocument(dsl))).toEqual(written);
  });

  it("leaves risk keys out that were not set or are not finite", () => {
    const draft = draftFromDocument({ ...RULE, risk: { positionRatio: 0.5, stopLossPct: "x", maxPositions: NaN } });
    expect(documentOf(draft).risk).toEqual({ positionRatio: 0.5 });
  });

  it("saves a new version of a stored strategy, and a new strategy without an id", () => {
    const draft = draftFromRecord(record(RULE));
    draft.name = "  趋势二 ";
    expect(JSON.parse(savePayload(draft))).toEqual({ name: "趋势二", dsl: documentOf(draft), id: "stg_1" });
    draft.id = "";
    expect(JSON.parse(savePayload(draft))).not.toHaveProperty("id");
  });

  it("renames with the stored document and copies under a free name", () => {
    expect(JSON.parse(renamePayload(record(RULE), " 新名 "))).toEqual({ id: "stg_1", name: "新名", dsl: RULE });
    expect(JSON.parse(copyPayload(record(RULE), []))).toEqual({ name: "趋势 副本", dsl: RULE });
    expect(copyName("趋势", ["趋势 副本", "趋势 副本2"])).toBe("趋势 副本3");
  });
});
