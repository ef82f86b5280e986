// The rule editor's controls change the draft's groups, and so the document the host receives.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import { reactive } from "vue";
import { readGroup, writeNode, type Group } from "./ruleModel";
import RuleGroupEditor from "./RuleGroupEditor.vue";

function editorOf(document: unknown) {
  const group = reactive(readGroup(document, "入场")) as Group;
  const wrapper = mount(RuleGroupEditor, { props: { group, fieldList: "fields" } });
  return { group, wrapper };
}

describe("RuleGroupEditor", () => {
  it("adds a comparison, sets its field, operator and a number, and switches the join", async () => {
    const { group, wrapper } = editorOf({ all: [{ gt: ["close", "ma20"] }] });
    await wrapper.get('[data-testid="rule-add"]').trigger("click");
    const rows = wrapper.findAll('[data-testid="rule-comparison"]');
    await rows[1]!.get('[data-testid="rule-left"]').setValue("volume_ratio_20");
    await rows[1]!.get('[data-testid="rule-op"]').setValue("gte");
    await rows[1]!.get('[data-testid="rule-right-kind"]').setValue("number");
    await wrapper.findAll('[data-testid="rule-right"]')[1]!.setValue("1.5");
    await wrapper.get('[data-testid="rule-join"]').setValue("any");
    expect(writeNode(group)).toEqual({ any: [{ gt: ["close", "ma20"] }, { gte: ["volume_ratio_20", 1.5] }] });
  });

  it("removes a comparison inside a nested group and the nested group itself", async () => {
    const { group, wrapper } = editorOf({ all: [{ gt: ["close", 1] }, { any: [{ lt: ["close", 2] }, { lt: ["close", 3] }] }] });
    const editors = wrapper.findAllComponents(RuleGroupEditor);
    const nested = editors[editors.length - 1]!;
    await nested.findAll('[data-testid="rule-remove"]')[0]!.trigger("click");
    expect(writeNode(group)).toEqual({ all: [{ gt: ["close", 1] }, { any: [{ lt: ["close", 3] }] }] });
    await nested.get('button[title="删除条件组"]').trigger("click");
    expect(writeNode(group)).toEqual({ all: [{ gt: ["close", 1] }] });
  });
});
