// The JSON beside the editor: it follows the draft, reads back into it, and says what it cannot read.
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";
import type { StrategyRecord } from "@/host/documents";
import { useStrategyEditor } from "./useStrategyEditor";

const record = (dsl: object) => ({ id: "stg_1", name: "趋势", currentVersion: 1, versionId: "v1", createdAt: "", updatedAt: "", dsl }) as StrategyRecord;
const RULE = { entry: { all: [{ gt: ["close", "ma20"] }] }, exit: { any: [{ lt: ["close", "ma20"] }] }, risk: { stopLossPct: 0.05 } };

describe("useStrategyEditor", () => {
  it("follows the draft and reads edited JSON back, keeping the strategy's id and name", async () => {
    const editor = useStrategyEditor();
    editor.open(record(RULE));
    expect(JSON.parse(editor.jsonText.value)).toEqual(RULE);
    editor.draft.value.risk.stopLossPct = 0.1;
    await nextTick();
    expect(JSON.parse(editor.jsonText.value).risk).toEqual({ stopLossPct: 0.1 });
    editor.editJson(JSON.stringify({ mode: "python", python: { code: "x" } }));
    editor.applyJson();
    expect(editor.draft.value).toMatchObject({ id: "stg_1", name: "趋势", mode: "python", code: "x" });
    expect(editor.jsonEdited.value).toBe(false);
  });

  it.each([
    ["text that is not JSON", "{", /JSON|Unexpected|Expected/],
    ["a list", "[]", /策略文档必须是对象/],
    ["a group it cannot show", JSON.stringify({ entry: { all: [{ gt: ["close"] }] }, exit: [] }), /gt 需要两个操作数/],
  ])("keeps the draft and says why for %s", (_name, text, message) => {
    const editor = useStrategyEditor();
    editor.open(record(RULE));
    editor.editJson(text);
    editor.applyJson();
    expect(editor.jsonError.value).toMatch(message);
    expect(editor.draft.value.id).toBe("stg_1");
    expect(editor.jsonText.value).toBe(text);
  });

  it("shows a stored document it cannot show as groups as its JSON, to be corrected there", () => {
    const editor = useStrategyEditor();
    const odd = { entry: { all: [{ gt: ["close", 1], lt: ["close", 2] }] }, exit: [] };
    expect(editor.open(record(odd))).toBe(false);
    expect(JSON.parse(editor.jsonText.value)).toEqual(odd);
    expect(editor.jsonError.value).toBe("条件必须是只含一个运算符的对象");
    editor.editJson(JSON.stringify(RULE));
    editor.applyJson();
    expect(editor.draft.value).toMatchObject({ id: "stg_1", name: "趋势" });
  });
});
